#!/usr/bin/env python3
"""Turns bench/play/run.sh's lines into a table for each station: medians with
min-max, ratios, and the station's targets; on links (stations named
STATION@PROFILE) one table for each station and profile, with the silent seconds,
the programme skipped and the connections a minute."""
import itertools
import statistics
import sys

path, runs, seconds = sys.argv[1], sys.argv[2], sys.argv[3]
# station -> player -> one list of figures per run (None for a run without sound);
# the floors are kept under "floor".
stations = {}
for line in open(path):
    parts = line.split()
    if len(parts) < 2:
        continue
    runs_of = stations.setdefault(parts[0], {}).setdefault(parts[1], [])
    if len(parts) < 3 or "-" in parts[2:]:
        runs_of.append(None)
    else:
        runs_of.append([float(p) for p in parts[2:]])
floors = stations.pop("floor", {})
rows = {}


def col(name, i):
    return [r[i] for r in rows.get(name, []) if r is not None and len(r) > i]


def col_floor(name, i):
    return [r[i] for r in floors.get(name, []) if r is not None and len(r) > i]


def per_run(name, i):
    return [r[i] if r is not None and len(r) > i else None for r in rows.get(name, [])]


def cell(values, fmt="%.2f"):
    if not values:
        return "n/a"
    return (fmt + " (" + fmt + "-" + fmt + ")") % (
        statistics.median(values), min(values), max(values))


def med(v):
    return statistics.median(v) if v else float("nan")


def ratio(a, b):
    return a / b if b else float("nan")


def below(a, b):
    """Whether a is below b, for a target line."""
    if b != b:
        return "not measured"
    return "ok" if a < b else "MISSED"


def table(title, names):
    print("%s; %s runs each, %s s of playing; median (min-max).\n" % (title, runs, seconds))
    print("| player | first sound, s | dropouts in %s s | CPU, %% of a core | peak RSS, MB | failed runs |" % seconds)
    print("|---|---|---|---|---|---|")
    for key, label in names:
        failed = sum(1 for r in rows.get(key, []) if r is None)
        print("| %s | %s | %s | %s | %s | %d |" % (
            label, cell(col(key, 0), "%.3f"), cell(col(key, 1), "%.0f"), cell(col(key, 2), "%.2f"),
            cell(col(key, 3), "%.1f"), failed))


def first_sound_ratios():
    r_first = med(col("radio", 0))
    print("- first sound ratios: radio/ffplay x%.2f, radio/mpv x%.2f, radio/cvlc x%.2f, "
          "radio/bare x%.2f" % (
              ratio(r_first, med(col("ffplay", 0))), ratio(r_first, med(col("mpv", 0))),
              ratio(r_first, med(col("cvlc", 0))), ratio(r_first, med(col("bare", 0)))))


def first_sound_by_run():
    """Each run's first sounds side by side: the radio's, ffplay's, mpv's."""
    def shown(v):
        return "-" if v is None else "%.3f" % v
    runs_seen = itertools.zip_longest(per_run("radio", 0), per_run("ffplay", 0), per_run("mpv", 0))
    print("- run by run, first sound radio/ffplay/mpv: %s s" %
          ", ".join("/".join(shown(v) for v in r) for r in runs_seen))


def dropouts():
    print("- dropouts: radio %d over all runs, at most %d in one (target 0 in every run)" % (
        sum(col("radio", 1)), max(col("radio", 1), default=0)))


names = [("radio", "radio (Project2)"), ("bare", "bare pipeline"), ("ffplay", "ffplay"),
         ("mpv", "mpv"), ("cvlc", "cvlc (default caching)")]
# On the web stations the radio is the test program, given the station's address.
web_names = [("radio", "radio (Project2_test)")] + names[1:]


def mms():
    table("Station: local VLC, MMS over HTTP, WMA 128 kb/s", names)
    mms_targets()


def mms_targets():
    qt_runs = [float(r[0]) if r else None for r in floors.get("qt", [])]
    qt = [q for q in qt_runs if q is not None]
    before = col("radio", 4)
    print("\n| memory floor | peak RSS, MB |\n|---|---|")
    print("| minimal Qt window | %s |" % cell(qt, "%.1f"))
    print("| radio before the first Listen | %s |" % cell(before, "%.1f"))

    r_first, b_first, f_first = med(col("radio", 0)), med(col("bare", 0)), med(col("ffplay", 0))
    print("\nTargets:")
    print("- first sound: radio %.3f s vs ffplay %.3f s (%s), vs bare x%.2f (target <= 1.2), "
          "vs cvlc x%.1f faster" % (r_first, f_first, "ok" if r_first <= f_first else "SLOWER",
                                   r_first / b_first, med(col("cvlc", 0)) / r_first))
    first_sound_ratios()
    dropouts()
    r_cpu, b_cpu = med(col("radio", 2)), med(col("bare", 2))
    print("- CPU: radio %.2f %% vs bare %.2f %%: x%.2f (target <= 1.2); cvlc %.2f %%" % (
        r_cpu, b_cpu, ratio(r_cpu, b_cpu), med(col("cvlc", 2))))
    idle = col("radio", 5)
    if idle:
        # The docking ticks run whether the radio plays or not; the bare pipeline has none.
        r_idle = med(idle)
        print("- CPU before Listen: radio %.2f %%; playing adds %.2f %%: x%.2f the bare pipeline's" % (
            r_idle, r_cpu - r_idle, ratio(r_cpu - r_idle, b_cpu)))
        qt_idle, wake_idle = med(col_floor("qt", 1)), med(col_floor("wakeups", 1))
        if col_floor("qt", 1) and col_floor("wakeups", 1):
            print("- CPU floors while waiting: a minimal Qt window with two empty 50 ms timers "
                  "%.2f %% (radio before Listen x%.2f); a loop that only wakes 20 times a second "
                  "%.2f %%" % (qt_idle, ratio(r_idle, qt_idle), wake_idle))
            print("- CPU room: 1.2 x bare is %.2f %%; bare plus the wake-ups alone is %.2f %% "
                  "(x%.2f), bare plus the Qt window's ticks %.2f %% (x%.2f)" % (
                      1.2 * b_cpu, b_cpu + wake_idle, ratio(b_cpu + wake_idle, b_cpu),
                      b_cpu + qt_idle, ratio(b_cpu + qt_idle, b_cpu)))
    print("- RSS playing: radio %.1f MB vs ffplay %.1f MB (target <=); Qt window + bare %.1f MB" % (
        med(col("radio", 3)), med(col("ffplay", 3)), med(qt) + med(col("bare", 3))))
    print("- RSS before Listen: radio %.1f MB vs 1.3 x Qt window %.1f MB (target <=)" % (
        med(before), 1.3 * med(qt)))

    # The same comparisons run by run, each against the floors measured in that run.
    radio_peak, ffplay_peak, radio_before = per_run("radio", 3), per_run("ffplay", 3), per_run("radio", 4)
    margins = [f - r for r, f in zip(radio_peak, ffplay_peak) if None not in (r, f)]
    before_margins = [1.3 * q - r for r, q in zip(radio_before, qt_runs) if None not in (r, q)]
    if margins:
        print("- run by run, ffplay minus radio playing: %s MB (target >= 0)" %
              ", ".join("%.1f" % m for m in margins))
    if before_margins:
        print("- run by run, 1.3 x Qt window minus radio before Listen: %s MB (target >= 0)" %
              ", ".join("%.1f" % m for m in before_margins))


def web_figures():
    """CPU and memory beside the peers: no targets on these stations."""
    r_cpu, r_idle = med(col("radio", 2)), med(col("radio", 5))
    b_cpu, f_cpu = med(col("bare", 2)), med(col("ffplay", 2))
    print("- CPU: radio %.2f %% (before Listen %.2f %%) vs bare %.2f %% (x%.2f), ffplay %.2f %% "
          "(x%.2f), mpv %.2f %%, cvlc %.2f %%" % (r_cpu, r_idle, b_cpu, ratio(r_cpu, b_cpu), f_cpu,
                                                 ratio(r_cpu, f_cpu), med(col("mpv", 2)),
                                                 med(col("cvlc", 2))))
    print("- RSS playing: radio %.1f MB vs bare %.1f MB, ffplay %.1f MB, mpv %.1f MB, cvlc %.1f MB" % (
        med(col("radio", 3)), med(col("bare", 3)), med(col("ffplay", 3)), med(col("mpv", 3)),
        med(col("cvlc", 3))))


def icecast_mp3():
    table("Station: Icecast 2, the /mp3 mount fed by ffmpeg, MP3 128 kb/s (a 64 kB burst "
          "at the connection)", web_names)
    r_first, f_first = med(col("radio", 0)), med(col("ffplay", 0))
    print("\nTargets:")
    print("- first sound: radio %.3f s (target <= 0.8 s: %s), vs ffplay %.3f s (target below: %s)" % (
        r_first, "ok" if r_first <= 0.8 else "MISSED", f_first, below(r_first, f_first)))
    first_sound_ratios()
    first_sound_by_run()
    dropouts()
    web_figures()


def hls():
    table("Station: nginx, live HLS in MPEG-TS from ffmpeg's muxer, AAC-LC 64 kb/s, 2 s segments",
          web_names)
    r_first, f_first, m_first = med(col("radio", 0)), med(col("ffplay", 0)), med(col("mpv", 0))
    print("\nTargets:")
    print("- first sound: radio %.3f s vs ffplay %.3f s (target below: %s), vs mpv %.3f s "
          "(target below: %s)" % (r_first, f_first, below(r_first, f_first), m_first,
                                  below(r_first, m_first)))
    first_sound_ratios()
    first_sound_by_run()
    dropouts()
    web_figures()


LINK_STATIONS = {
    "mms": "local VLC, MMS over HTTP, WMA 128 kb/s",
    "icecast-mp3": "Icecast 2, the /mp3 mount, MP3 128 kb/s",
    "hls": "live HLS in MPEG-TS, AAC-LC 64 kb/s, 2 s segments",
    "hls6": "live HLS in MPEG-TS, AAC-LC 64 kb/s, 6 s segments",
}
LINK_PROFILES = {
    "none": "the link without delay, rate or stalls",
    "mobile": "round trip 250 ms, 1 Mbit/s, nothing for 2 s at 20 s and at 45 s",
    "bad": "round trip 400 ms, 600 kbit/s, nothing for 3 s at 15 s and for 4 s at 40 s",
}
# Through a link: first, dropouts, CPU, peak RSS, silent s, skipped s, connections a minute.
link_names = [("radio", "radio (Project2_test)")] + names[2:]


def on_link(key):
    station, profile = key.split("@", 1)
    print("Station: %s, through the link \"%s\" (%s); %s runs each, %s s of playing from the "
          "first sound; median (min-max).\n" % (
              LINK_STATIONS.get(station, station), profile, LINK_PROFILES.get(profile, profile),
              runs, seconds))
    print("| player | first sound, s | dropouts | silent, s | programme skipped, s | "
          "connections a minute | CPU, % of a core | peak RSS, MB | failed runs |")
    print("|---|---|---|---|---|---|---|---|---|")
    for key_, label in link_names:
        if key_ not in rows:
            continue
        failed = sum(1 for r in rows[key_] if r is None)
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %d |" % (
            label, cell(col(key_, 0), "%.3f"), cell(col(key_, 1), "%.0f"),
            cell(col(key_, 4), "%.1f"), cell(col(key_, 5), "%.1f"), cell(col(key_, 6), "%.1f"),
            cell(col(key_, 2), "%.2f"), cell(col(key_, 3), "%.1f"), failed))
    peers = [k for k, _ in link_names[1:] if col(k, 0)]
    if col("radio", 0) and peers:
        print()
        for i, what in ((0, "first sound"), (4, "silent seconds"), (5, "programme skipped")):
            r = med(col("radio", i))
            print("- %s: radio %.2f; %s" % (what, r, ", ".join(
                "%s %.2f" % (k, med(col(k, i))) for k in peers)))


first = True
for name, show in (("mms", mms), ("icecast-mp3", icecast_mp3), ("hls", hls)):
    if name in stations:
        if not first:
            print()
        first = False
        rows = stations[name]
        show()
for key in stations:
    if "@" in key:
        if not first:
            print()
        first = False
        rows = stations[key]
        on_link(key)
