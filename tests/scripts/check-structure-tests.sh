#!/usr/bin/env bash
# The layering check on small trees: each case writes a few files (path, then
# the headers the file includes) on top of a tree that keeps every rule, and
# names the rule the check must report, or none when it must pass.
#
#   bash tests/scripts/check-structure-tests.sh [scripts/check-structure.sh]
set -uo pipefail
check=$(realpath "${1:-$(dirname "$0")/../../scripts/check-structure.sh}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# path includes...
put() {
    local path=$1 header
    shift
    mkdir -p "$(dirname "$path")"
    : >"$path"
    for header; do printf '#include "%s"\n' "$header" >>"$path"; done
}

# A tree that keeps every rule: both libraries have an Updates/ folder, and
# each floor includes what it may.
base() {
    put TarnwickCore/Support/Text.h
    put TarnwickCore/DomainModel/Event.h Support/Text.h
    put TarnwickCore/Updates/UpdateConfiguration.h Support/Text.h
    put TarnwickUnified/Platform/BrowserWorkspace.h
    put TarnwickUnified/Platform/NativeBrowserWorkspace.h Platform/BrowserWorkspace.h
    put TarnwickUnified/CalendarSources/CalendarProvider.h DomainModel/Event.h
    put TarnwickUnified/CalendarSources/Google/GoogleProvider.h CalendarSources/CalendarProvider.h Platform/BrowserWorkspace.h
    put TarnwickUnified/Updates/UpdateController.h Updates/UpdateConfiguration.h
    put TarnwickUnified/Briefs/BriefFeature.h CalendarSources/CalendarProvider.h
    put TarnwickUnified/AppModel/AppModel.h Platform/BrowserWorkspace.h Briefs/BriefFeature.h
    put TarnwickUnified/TimelineViews/TimelineCanvas.h AppModel/AppModel.h
    put TarnwickUnified/Windows/WidgetWindow.h TimelineViews/TimelineCanvas.h Platform/NativeBrowserWorkspace.h
    put TarnwickUnified/AppShell/AppDelegate.h Windows/WidgetWindow.h Updates/UpdateController.h
    put TarnwickUnified/main/AppMain.cpp AppShell/AppDelegate.h
}

failures=0
# verdict <case> <rule, or empty for a pass>: runs the check on the tree.
verdict() {
    local name=$1 rule=$2 output status
    output=$(bash "$check" "$work/tree" 2>&1)
    status=$?
    if [[ -z $rule && $status -ne 0 ]] || [[ -n $rule && ($status -eq 0 || $output != *"$rule"*) ]]; then
        printf 'FAIL %s: expected %s\n%s\n\n' "$name" "${rule:-a pass}" "$output"
        failures=$((failures + 1))
    else
        printf 'ok   %s\n' "$name"
    fi
}

# expect <case> <rule, or empty for a pass> <path includes...>...; files are
# separated by a lone ";".
expect() {
    local name=$1 rule=$2
    shift 2
    rm -rf "$work/tree" && mkdir -p "$work/tree" && cd "$work/tree" || exit 1
    base
    local file=()
    for word in "$@" ";"; do
        if [[ $word == ";" ]]; then
            ((${#file[@]})) && put "${file[@]}"
            file=()
        else
            file+=("$word")
        fi
    done
    verdict "$name" "$rule"
}

expect "the base tree passes" ""
expect "a room that does not exist yet holds nothing" "" \
    TarnwickUnified/PrepViews/PrepView.h AppModel/AppModel.h
expect "a view includes a window" "The view rooms never include Windows/:" \
    TarnwickUnified/HoverViews/HoverRow.h Windows/WidgetWindow.h
expect "the model includes a native implementation" "AppModel/ includes no view" \
    TarnwickUnified/AppModel/Joining.cpp Platform/NativeBrowserWorkspace.h
expect "the model includes a view room that has no file yet" "AppModel/ includes no view" \
    TarnwickUnified/AppModel/Joining.cpp BriefViews/BriefDocumentView.h
expect "a view includes the shell" "The view rooms include no AppShell/" \
    TarnwickUnified/TimelineViews/Footer.h AppShell/AppDelegate.h
expect "a feature includes a view" "The feature rooms include no view or window:" \
    TarnwickUnified/Morning/MorningFeature.h TimelineViews/TimelineCanvas.h
expect "Platform includes a calendar source" "Platform/ includes only the core and itself:" \
    TarnwickUnified/Platform/SingleInstance.cpp CalendarSources/Google/GoogleProvider.h
expect "the core includes the application's folder of the same name" \
    "The core library includes nothing of the application:" \
    TarnwickCore/Updates/UpdateConfiguration.cpp Updates/UpdateController.h
expect "a cycle through three rooms, with its way back" \
    "TarnwickUnified/Updates -> TarnwickUnified/Briefs, and back: TarnwickUnified/Briefs -> TarnwickUnified/ContextStore -> TarnwickUnified/Updates" \
    TarnwickUnified/Updates/UpdateFeed.cpp Briefs/BriefFeature.h ";" \
    TarnwickUnified/Briefs/BriefStore.cpp ContextStore/ContextStore.h ";" \
    TarnwickUnified/ContextStore/ContextStore.h Updates/UpdateController.h

# The README's Layout against the rooms: expect_layout <case> <rule, or empty
# for a pass> <the room names the Layout gives>; a name outside the Layout
# section is not read.
expect_layout() {
    local name=$1 rule=$2 rooms=$3
    rm -rf "$work/tree" && mkdir -p "$work/tree" && cd "$work/tree" || exit 1
    base
    mkdir -p tests
    {
        printf '# Tree\n\n## Layout\n\n'
        for room in $rooms; do printf -- '- `%s/` holds things.\n' "$room"; done
        printf '\n## Other\n\n`Elsewhere/` is not a room. `tests/` is a folder.\n'
    } >README.md
    verdict "$name" "$rule"
}

rooms="Support DomainModel Updates Platform CalendarSources Google Briefs AppModel TimelineViews Windows AppShell main tests"
expect_layout "a Layout that names every room passes" "" "$rooms"
expect_layout "a Layout that leaves out a room" $'The README\'s Layout leaves out rooms:\nBriefs' "${rooms/Briefs /}"
expect_layout "a Layout that names a room that does not exist" \
    $'The README\'s Layout names rooms that do not exist:\nMorning' "$rooms Morning"

if ((failures)); then
    echo "check-structure tests: $failures failed" >&2
    exit 1
fi
echo "check-structure tests: all passed"
