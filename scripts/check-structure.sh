#!/usr/bin/env bash
# Checks the layering of the sources and the two mechanical style rules, so
# that neither drifts back. Prints every offending line; exits 1 on any.
#
#   - The domain model includes nothing but itself and Support/; Support/
#     includes nothing but itself.
#   - The core library includes nothing of the application.
#   - The calendar sources include nothing of the app shell or the program
#     entry; the desktop store and Google include nothing of each other, and
#     the shared contract at CalendarSources/ neither of them.
#   - An internal header (Name_p.h) is included only from its own folder (or
#     its tests there, or a benchmark).
#   - A numbered step comment carries words, not only its number.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) | sort; }
project_includes() { grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]*"' "$@" || true; }

report() {
    local rule=$1 hits=$2
    [[ -z $hits ]] && return 0
    printf '%s\n%s\n\n' "$rule" "$hits"
    failed=1
}

# only <rule> <allowed folders, as an ERE alternation> <files...>
only() {
    local rule=$1 allowed=$2
    shift 2
    report "$rule" "$(project_includes "$@" | grep -vE "include[[:space:]]*\"($allowed)/" || true)"
}

# never <rule> <forbidden folders, as an ERE alternation> <files...>
never() {
    local rule=$1 forbidden=$2
    shift 2
    report "$rule" "$(project_includes "$@" | grep -E "include[[:space:]]*\"($forbidden)/" || true)"
}

mapfile -t domain < <(sources TarnwickCore/DomainModel)
mapfile -t support < <(sources TarnwickCore/Support)
mapfile -t core < <(sources TarnwickCore)
mapfile -t calendar < <(sources TarnwickUnified/CalendarSources)
mapfile -t desktop < <(sources TarnwickUnified/CalendarSources/Desktop)
mapfile -t google < <(sources TarnwickUnified/CalendarSources/Google)
mapfile -t contract < <(find TarnwickUnified/CalendarSources -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
mapfile -t everything < <(sources TarnwickCore TarnwickUnified tests bench)

only "The domain model includes only DomainModel/ and Support/:" 'DomainModel|Support' "${domain[@]}"
only "Support/ includes only Support/:" 'Support' "${support[@]}"
never "The core library includes nothing of the application:" 'AppShell|CalendarSources|main' "${core[@]}"
never "The calendar sources include nothing of the app shell or the program entry:" 'AppShell|main' "${calendar[@]}"
never "The desktop store includes nothing of Google:" 'CalendarSources/Google' "${desktop[@]}"
never "Google includes nothing of the desktop store:" 'CalendarSources/Desktop' "${google[@]}"
never "The calendar source contract includes neither source:" 'CalendarSources/(Desktop|Google)' "${contract[@]}"

# An include of "Folder/Name_p.h" must come from a file in that same folder,
# from its mirror under tests/, or from a benchmark that measures it.
internal=$(project_includes "${everything[@]}" | grep -E '_p\.h"' | while IFS= read -r hit; do
    file=${hit%%:*}
    header=$(sed -E 's/.*include[[:space:]]*"([^"]+)".*/\1/' <<<"$hit")
    [[ $file == bench/* ]] && continue
    [[ $(dirname "$file") == */"$(dirname "$header")" ]] || printf '%s\n' "$hit"
done)
report "Internal headers are included only from their own folder:" "$internal"

report "Numbered step comments carry words:" \
    "$(grep -HnE '^[[:space:]]*//[[:space:]]*[0-9]+([.-][0-9]+)*[.:)]?[[:space:]]*$' "${everything[@]}" || true)"

if [[ $failed -ne 0 ]]; then
    echo "check-structure: the rules above are broken" >&2
    exit 1
fi
echo "check-structure: layering and step comments are as they should be"
