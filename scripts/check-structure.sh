#!/usr/bin/env bash
# Checks the layering of the sources and the two mechanical style rules, so
# that neither drifts back. Prints every offending line; exits 1 on any.
#
#   bash scripts/check-structure.sh [checkout]   (default: this one)
#
# A room is a folder of a library: TarnwickCore/<Folder>,
# TarnwickUnified/<Folder>, and each calendar source's own folder under
# CalendarSources/. Includes are resolved as the compiler finds them (same
# folder first, then the including library, then the other), so the two
# Updates/ folders stay apart. docs/STYLE.md says the same rules in words:
#
#   - The domain model includes nothing but itself and Support/; Support/
#     includes nothing but itself. The core library includes nothing of the
#     application.
#   - The calendar sources include only the core, Platform/ and themselves;
#     the desktop store and Google include nothing of each other, and the
#     shared contract at CalendarSources/ neither of them.
#   - Platform/ includes only the core and itself.
#   - AppModel/ includes no view, window, AppShell/ or main/, and no native
#     implementation of Platform/: the shell hands those in.
#   - The feature rooms include no view or window.
#   - The view rooms include no AppShell/, main/ or native implementation of
#     Platform/, and never Windows/ (Windows/ may include views).
#   - The feature rooms and Windows/ include no AppShell/ or main/: only the
#     program entry reaches the composition root.
#   - No two rooms include each other, directly or through other rooms.
#   - An internal header (Name_p.h) is included only from its own folder (or
#     its tests there, or a benchmark).
#   - A numbered step comment carries words, not only its number.
#   - The README's Layout names each room, and only rooms that exist.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

failed=0
# Folders that do not exist (yet) hold no sources.
sources() {
    local folder
    for folder; do
        if [[ -d $folder ]]; then find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \); fi
    done | sort
}

report() {
    local rule=$1 hits=$2
    [[ -z $hits ]] && return 0
    printf '%s\n%s\n\n' "$rule" "$hits"
    failed=1
}

# The rooms by floor. The core's folders are all pure, so they count among
# the feature rooms; the core rule below already keeps them off the app.
unified=TarnwickUnified
features="TarnwickCore/[^/]+|$unified/(ContextStore|AssistantRuntimes|OnDevice|Briefs|Morning|AdaptiveStorage|Updates)"
views="$unified/(TimelineViews|HoverViews|MeetingDetailViews|BriefViews|PrepViews|SettingsViews|AdaptiveViews)"
windows="$unified/Windows"
# The real implementations of the desktop services: every Native* file, and
# those that carry the service's own name. The interfaces, the in-memory and
# manual stand-ins and the shared helpers (private files, the boot-time timer,
# the login item over a folder the caller names) are not among them.
native="$unified/Platform/(Native[^/]*|ApplicationActivationSource|ClockSetSource|InstanceHandOff|LogindSleepWakeSource|NetworkReachabilitySource|SingleInstance|TerminationSignals|TimeZoneChangeSource|UserServiceScope|X11Desktop)[.](h|cpp)"

# Sets `room` to the room of a path inside a library.
set_room() {
    local path=$1 rest
    rest=${path#*/}
    room=${path%%/*}/${rest%%/*}
    rest=${rest#*/}
    if [[ $room == "$unified/CalendarSources" && $rest == */* ]]; then
        room=$room/${rest%%/*}
    fi
}

# Sets `target` to the file an include names, as the compiler finds it; a
# header that exists nowhere (a generated one) belongs to the library that has
# its folder.
resolve() {
    local file=$1 header=$2 library=${1%%/*} other candidate
    if [[ $header != */* ]]; then
        target=${file%/*}/$header
        return
    fi
    [[ $library == TarnwickCore ]] && other=$unified || other=TarnwickCore
    for candidate in "$library/$header" "$other/$header"; do
        if [[ -e $candidate ]]; then
            target=$candidate
            return
        fi
    done
    for candidate in "$library/$header" "$other/$header"; do
        if [[ -d ${candidate%/*} ]]; then
            target=$candidate
            return
        fi
    done
    target=$library/$header
}

# One line per project include of the two libraries: the including room, the
# included room, the included file and the include as grep shows it.
mapfile -t libraries < <(sources TarnwickCore "$unified")
includes=""
if ((${#libraries[@]})); then
    while IFS= read -r hit; do
        file=${hit%%:*}
        header=${hit#*\"}
        header=${header%%\"*}
        resolve "$file" "$header"
        set_room "$file"
        from=$room
        set_room "$target"
        includes+="$from"$'\t'"$room"$'\t'"$target"$'\t'"$hit"$'\n'
    done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${libraries[@]}" || true)
fi

# forbid <rule> <including rooms> <forbidden files>: both as anchored EREs;
# a room's includes of itself never count.
forbid() {
    report "$1" "$(awk -F'\t' -v from="^($2)\$" -v to="^($3)" \
        '$1 ~ from && $1 != $2 && $3 ~ to { print $4 }' <<<"$includes")"
}

# only <rule> <including rooms> <allowed files>
only() {
    report "$1" "$(awk -F'\t' -v from="^($2)\$" -v to="^($3)" \
        '$1 ~ from && $1 != $2 && $3 !~ to { print $4 }' <<<"$includes")"
}

only "The domain model includes only DomainModel/ and Support/:" 'TarnwickCore/DomainModel' 'TarnwickCore/Support/'
only "Support/ includes only Support/:" 'TarnwickCore/Support' 'TarnwickCore/Support/'
only "The core library includes nothing of the application:" 'TarnwickCore/[^/]+' 'TarnwickCore/'
only "The calendar sources include only the core, Platform/ and themselves:" "$unified/CalendarSources(/[^/]+)?" \
    "TarnwickCore/|$unified/Platform/|$unified/CalendarSources/"
forbid "The desktop store includes nothing of Google:" "$unified/CalendarSources/Desktop" "$unified/CalendarSources/Google/"
forbid "Google includes nothing of the desktop store:" "$unified/CalendarSources/Google" "$unified/CalendarSources/Desktop/"
forbid "The calendar source contract includes neither source:" "$unified/CalendarSources" "$unified/CalendarSources/[^/]+/"
only "Platform/ includes only the core and itself:" "$unified/Platform" 'TarnwickCore/'
forbid "AppModel/ includes no view, window, AppShell/, main/ or native implementation of Platform/:" "$unified/AppModel" \
    "($views|$windows|$unified/AppShell|$unified/main)/|$native\$"
forbid "The feature rooms include no view or window:" "$features" "($views|$windows)/"
forbid "The view rooms include no AppShell/, main/ or native implementation of Platform/:" "$views" \
    "$unified/(AppShell|main)/|$native\$"
forbid "The view rooms never include Windows/:" "$views" "$windows/"
forbid "The feature rooms and Windows/ include no AppShell/ or main/:" "$features|$windows" "$unified/(AppShell|main)/"

# Every include between two rooms that lie on one cycle, with the way back.
cycles=$(awk -F'\t' '
    $1 != $2 {
        edge = $1 SUBSEP $2
        if (!(edge in uses)) { order[++edges] = edge; room[$1]; room[$2]; hop[$1, $2] = 1; next_[$1, $2] = $2 }
        uses[edge] = uses[edge] "  " $4 "\n"
    }
    END {
        for (k in room) for (i in room) if ((i, k) in hop) for (j in room) if ((k, j) in hop) {
            d = hop[i, k] + hop[k, j]
            if (!((i, j) in hop) || d < hop[i, j]) { hop[i, j] = d; next_[i, j] = next_[i, k] }
        }
        for (e = 1; e <= edges; ++e) {
            split(order[e], ends, SUBSEP)
            if (!((ends[2], ends[1]) in hop)) continue
            way = ends[2]
            for (at = ends[2]; at != ends[1]; ) { at = next_[at, ends[1]]; way = way " -> " at }
            printf "%s -> %s, and back: %s\n%s", ends[1], ends[2], way, uses[order[e]]
        }
    }' <<<"$includes")
report "No two rooms include each other, directly or through others:" "$cycles"

mapfile -t everything < <(sources TarnwickCore "$unified" tests bench)

# An include of "Folder/Name_p.h" must come from a file in that same folder,
# from its mirror under tests/, or from a benchmark that measures it.
internal=$( (grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]*_p\.h"' "${everything[@]}" || true) |
    while IFS= read -r hit; do
        file=${hit%%:*}
        header=$(sed -E 's/.*include[[:space:]]*"([^"]+)".*/\1/' <<<"$hit")
        [[ $file == bench/* ]] && continue
        [[ $(dirname "$file") == */"$(dirname "$header")" ]] || printf '%s\n' "$hit"
    done)
report "Internal headers are included only from their own folder:" "$internal"

report "Numbered step comments carry words:" \
    "$(grep -HnE '^[[:space:]]*//[[:space:]]*[0-9]+([.-][0-9]+)*[.:)]?[[:space:]]*$' "${everything[@]}" || true)"

# A test that finds a tool or service missing skips through PELLMOOR_SKIP,
# which fails it in CI; a test that runs only on request is registered only
# then. Never GTEST_SKIP itself.
mapfile -t test_sources < <(sources tests)
if ((${#test_sources[@]})); then
    report "Tests skip through tests/TestSupport/Skips.h:" \
        "$(grep -HnE '\bGTEST_SKIP\b' "${test_sources[@]}" | grep -v '^tests/TestSupport/Skips.h:' || true)"
fi

# The README's Layout names every room that holds a source, and no other: a
# `Name/` there is a room unless the checkout has a top-level folder of that
# name. A tree without a README (the layering tests' small ones) has no list.
if [[ -f README.md ]] && grep -q '^## Layout$' README.md; then
    named=$(awk '/^## /{on = ($0 == "## Layout")} on' README.md | grep -oE '`[A-Za-z]+/`' | tr -d '`/' | sort -u |
        while read -r name; do [[ -d $name ]] || printf '%s\n' "$name"; done)
    rooms=$(sources TarnwickCore "$unified" | while read -r file; do
        [[ ${file#*/} == */* ]] || continue
        set_room "$file"
        printf '%s\n' "${room##*/}"
    done | sort -u)
    report "The README's Layout names rooms that do not exist:" "$(comm -23 <(printf '%s\n' "$named") <(printf '%s\n' "$rooms") | grep . || true)"
    report "The README's Layout leaves out rooms:" "$(comm -13 <(printf '%s\n' "$named") <(printf '%s\n' "$rooms") | grep . || true)"
fi

if [[ $failed -ne 0 ]]; then
    echo "check-structure: the rules above are broken" >&2
    exit 1
fi
echo "check-structure: layering and step comments are as they should be"
