#!/usr/bin/env bash
# A mutation sample: do the tests notice the slips that real bugs look like?
# Each change listed in scripts/mutants.txt is applied to the source alone,
# the tool and its tests are rebuilt (in build/mutants) and the suite runs
# without the large tests; the file is then restored. Each change prints as
#   noticed       (with the first test that failed)
#   NOT NOTICED   the suite passed with the slip in place
#   not applied   its text is no longer in its file exactly once
#   no build      it does not compile (fix the change)
# and the last line is "K of N noticed", N counting the changes that applied
# and built. Run it before finishing a change to the code; it takes minutes.
#   bash scripts/mutants.sh [WORD...]   only the changes whose file or why holds a WORD
#
# Beside that hand-written list, a sample drawn by a program: the sites of
# src/ listed mechanically by scripts/mutation_sites.py (operators, !,
# constants, returned booleans and statuses, open flags), N of them drawn
# uniformly with the seed S, each applied alone in the same way. A site that
# scripts/mutants-equivalent.txt names (no input can tell it apart) prints
# as "equivalent" and is not counted. Needs python3. About half a minute a
# site on two cores.
#   bash scripts/mutants.sh --sample N --seed S
set -euo pipefail
cd "$(dirname "$0")/.."
sample=0
seed=1
words=()
while [ $# -gt 0 ]; do
    case $1 in
        --sample) sample=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        *) words+=("$1"); shift ;;
    esac
done
list=scripts/mutants.txt
build=build/mutants
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNEL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
if ! ctest --test-dir "$build" -LE large -j"$jobs" >/dev/null 2>&1; then
    echo "mutants: the suite fails on the code as it is; fix that first" >&2
    exit 1
fi

# The file being changed is restored whatever ends the run (Ctrl-C too).
changed=""
backup=$(mktemp)
restore() {
    if [ -n "$changed" ]; then
        cp "$backup" "$changed"  # a new time stamp: make rebuilds it
        changed=""
    fi
}
trap 'restore; rm -f "$backup"' EXIT
trap 'exit 130' INT TERM

# The records, as file, find, into and why, each ended by a NUL.
records() {
    perl -e '
        local $/ = "";  # paragraphs
        open(my $in, "<", $ARGV[0]) or die "$ARGV[0]: $!\n";
        while (my $record = <$in>) {
            next if $record =~ /^#/;
            my %field;
            for my $line (split /\n/, $record) {
                $field{$1} = $2 if $line =~ /^(file|find|into|why):(?: (.*))?$/;
            }
            print join("\0", map { $_ // "" } @field{qw(file find into why)}), "\0";
        }' "$list"
}

# Applies one change to its file: status 3 where the text is not there
# exactly once.
apply() {
    FIND=$2 INTO=$3 perl -0777 -i -pe '
        BEGIN { for (@ENV{qw(FIND INTO)}) { s/\\(\\|n)/$1 eq "n" ? "\n" : "\\"/ge } }
        my $count = () = /\Q$ENV{FIND}\E/g;
        if ($count != 1) { $bad = 1 } else { s/\Q$ENV{FIND}\E/$ENV{INTO}/ }
        END { exit 3 if $bad }' "$1"
}

# Builds and runs the suite on the change in place: prints its line and
# counts it.
applied=0
noticed=0
judge() {
    local what=$1
    if ! cmake --build "$build" -j"$jobs" </dev/null >/dev/null 2>&1; then
        printf '%-12s %s\n' "no build" "$what"
        return
    fi
    applied=$((applied + 1))
    if output=$(ctest --test-dir "$build" -LE large -j"$jobs" --timeout 120 --stop-on-failure </dev/null 2>&1); then
        printf '%-12s %s\n' "NOT NOTICED" "$what"
    else
        noticed=$((noticed + 1))
        first=$(printf '%s\n' "$output" | sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*.*$/\1/p' | head -1)
        printf '%-12s %s  [%s]\n' "noticed" "$what" "${first:-the suite failed}"
    fi
}

if [ "$sample" -gt 0 ]; then
    while IFS=$'\x1f' read -r file line col from into kind text; do
        what="$file:$line: '$from' -> '$into' ($kind)"
        if [ "$kind" = equivalent ]; then
            printf '%-12s %s\n' "equivalent" "$what"
            continue
        fi
        cp "$file" "$backup"
        changed=$file
        if ! python3 scripts/mutation_sites.py apply "$file" "$line" "$col" "$from" "$into"; then
            restore
            printf '%-12s %s\n' "not applied" "$what"
            continue
        fi
        judge "$what"
        restore
    done < <(python3 scripts/mutation_sites.py sample "$sample" "$seed" --unit)
    cmake --build "$build" -j"$jobs" >/dev/null
    echo "$noticed of $applied noticed"
    exit 0
fi

while IFS= read -r -d '' file && IFS= read -r -d '' find && IFS= read -r -d '' into && IFS= read -r -d '' why; do
    if [ ${#words[@]} -gt 0 ]; then
        wanted=false
        for word in "${words[@]}"; do
            [[ "$file $why" == *"$word"* ]] && wanted=true
        done
        $wanted || continue
    fi
    if [ ! -f "$file" ]; then
        printf '%-12s %s: %s\n' "not applied" "$file" "$why"
        continue
    fi
    cp "$file" "$backup"
    changed=$file
    if ! apply "$file" "$find" "$into"; then
        restore
        printf '%-12s %s: %s\n' "not applied" "$file" "$why"
        continue
    fi
    judge "$file: $why"
    restore
done < <(records)
# The last change restored: the build is the code's own again.
cmake --build "$build" -j"$jobs" >/dev/null
echo "$noticed of $applied noticed"
