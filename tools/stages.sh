# Times the stages of a run and prints them when the run ends, passed or not,
# so that a slow stage shows. Sourced by tools/test.sh and tools/sanitize.sh;
# RADIO_STAGE_TIMES (a file) carries the times from one script to the other.
#   stage NAME COMMAND...   runs COMMAND as the stage NAME
#   stage_report            prints the stages so far (the owner's EXIT trap)
: "${RADIO_STAGE_TIMES:=$(mktemp)}"
export RADIO_STAGE_TIMES

stage() {
    local name=$1 start=$SECONDS
    shift
    echo "$name: running" >>"$RADIO_STAGE_TIMES"
    "$@"
    sed -i "\$d" "$RADIO_STAGE_TIMES"
    printf '%-44s %5d s\n' "$name" $((SECONDS - start)) >>"$RADIO_STAGE_TIMES"
}

stage_report() {
    echo "== time of each stage (a stage still running when the run stopped is marked)"
    sed 's/: running$/: stopped here/' "$RADIO_STAGE_TIMES"
}
