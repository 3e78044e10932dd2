# Times the stages of a run and prints them when the run ends, passed or not,
# so that a slow stage shows. Sourced by tools/test.sh and tools/sanitize.sh;
# RADIO_STAGE_TIMES (a file) carries the times from one script to the other.
#   stage NAME COMMAND...   runs COMMAND as the stage NAME (also in the background:
#                           each stage rewrites only its own line)
#   stage_report            prints the stages so far (the owner's EXIT trap)
: "${RADIO_STAGE_TIMES:=$(mktemp)}"
: "${RADIO_RUN_START:=$(date +%s)}"
export RADIO_STAGE_TIMES RADIO_RUN_START

# stage_line NAME TEXT: the stage's line becomes TEXT, under a lock, since stages
# that run at the same time share the file.
stage_line() {
    NAME=$1 TEXT=$2 flock "$RADIO_STAGE_TIMES" python3 -c '
import os, sys
path, name, text = sys.argv[1], os.environ["NAME"], os.environ["TEXT"]
lines = open(path, encoding="utf-8").read().splitlines()
mark = name + ": running"
lines = [text if line == mark else line for line in lines]
if text not in lines:
    lines.append(text)
open(path, "w", encoding="utf-8").write("".join(l + "\n" for l in lines))
' "$RADIO_STAGE_TIMES"
}

stage() {
    local name=$1 start=$SECONDS
    shift
    stage_line "$name" "$name: running"
    "$@"
    stage_line "$name" "$(printf '%-56s %5d s' "$name" $((SECONDS - start)))"
}

stage_report() {
    echo "== time of each stage (a stage still running when the run stopped is marked)"
    sed 's/: running$/: stopped here/' "$RADIO_STAGE_TIMES"
    printf '%-56s %5d s\n' "the whole run" $(($(date +%s) - RADIO_RUN_START))
}
