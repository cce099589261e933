#!/usr/bin/env bash
# The table of scripts/bench over small JSON files of the benchmarks' own form: whether each
# goal form is met for figures on both sides of it (in every time unit, with missing and failed
# runs), and the check of the yardsticks file's rows, including the real bench/yardsticks.tsv.
#   tests/scripts/bench_table_test.sh [SOURCE_FOLDER]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
table=$root/scripts/bench_table.awk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Each case: the goal, ours (name, time, unit, bytes a second or -, "failed" or -), the
# yardstick's name and time in ms (- when the program printed no such run), and the "met" cell
# the table must show.
cases='under 4 ms|A1|3.5|ms|-|-|Y1|1|yes
under 4 ms|A2|4000|us|-|-|Y2|1|no
under 4 ms|A3|3900000|ns|-|-|Y3|1|yes
under 300 ms|A4|0.31|s|-|-|Y4|1|no
under 4 ms|A5|1|ms|-|failed|Y5|1|?
speed at least 1|A6|10|ms|-|-|Y6|10|yes
speed at least 1|A7|10|ms|-|-|Y7|9.9|no
speed at least 0.5|A8|20|ms|-|-|Y8|10|yes
speed at least 0.5|A9|21|ms|-|-|Y9|10|no
speed at least 1|A10|10|ms|-|-|Y10|-|?
at least 50 MB/s|A11|1|ms|52428800|-|Y11|1|yes (50.0 MB/s)
at least 50 MB/s|A12|1|ms|50000000|-|Y12|1|no (47.7 MB/s)
at least 50 MB/s|A13|1|ms|-|-|Y13|1|?
within 3x|A14|30|ms|-|-|Y14|10|yes
within 3x|A15|31|ms|-|-|Y15|10|no
-|A16|5|ms|-|-|Y16|1|-'

# The JSON file as the benchmark programs write it: every field of a run on a line of its own.
{
  echo '{'
  echo '  "context": {'
  echo '    "date": "2026-01-01T00:00:00+00:00",'
  echo '    "num_cpus": 8'
  echo '  },'
  echo '  "benchmarks": ['
  first=1
  entry() {  # name time unit bytes_per_second failed
    [ $first = 1 ] || echo '    },'
    first=0
    local fields=("\"name\": \"$1\"" "\"run_name\": \"$1\"" '"run_type": "iteration"')
    [ "$5" = failed ] && fields+=('"error_occurred": true' '"error_message": "no rows"')
    fields+=('"iterations": 3' "\"real_time\": $2" "\"cpu_time\": $2" "\"time_unit\": \"$3\"")
    [ "$4" != - ] && fields+=("\"bytes_per_second\": $4")
    echo '    {'
    local last=$((${#fields[@]} - 1))
    for i in "${!fields[@]}"; do
      if [ "$i" = $last ]; then echo "      ${fields[$i]}"; else echo "      ${fields[$i]},"; fi
    done
  }
  while IFS='|' read -r goal ours time unit rate failed yard ytime expected; do
    entry "$ours" "$time" "$unit" "$rate" "$failed"
    [ "$ytime" != - ] && entry "$yard" "$ytime" ms - -
  done <<<"$cases"
  echo '    }'
  echo '  ]'
  echo '}'
} >"$work/bench_cases.json"

{
  echo '# program	ours	yardstick	goal	terms'
  while IFS='|' read -r goal ours time unit rate failed yard ytime expected; do
    printf 'bench_cases\t%s\t%s\t%s\tthe case %s\n' "$ours" "$yard" "$goal" "$ours"
  done <<<"$cases"
  # A program that was not run is left out of the table.
  printf 'bench_not_run\tB1\tZ1\tunder 4 ms\tnot run\n'
} >"$work/yardsticks.tsv"

awk -F'\t' -v out="$work" -f "$table" "$work/yardsticks.tsv" >"$work/table" 2>"$work/errors"
status=$?
[ $status = 1 ] || fail "the table's exit status is $status, not 1, with figures missing"
for complaint in "no figure for bench_cases A5 " "no figure for bench_cases Y10 " \
                 "no bytes a second for the goal of bench_cases A13 "; do
  grep -q "$complaint" "$work/errors" || fail "no complaint: $complaint"
done
grep -q bench_not_run "$work/table" && fail "a program that was not run has a row"

# The "met" cell of each row, found by the columns of the header.
cells=$(awk '
  NR == 1 { from = index($0, "met"); to = index($0, "terms"); next }
  {
    cell = substr($0, from, to - from)
    sub(/ +$/, "", cell)
    print $2 "|" cell
  }' "$work/table")
while IFS='|' read -r goal ours time unit rate failed yard ytime expected; do
  got=$(grep "^$ours|" <<<"$cells" | cut -d'|' -f2)
  [ "$got" = "$expected" ] || fail "$goal with ours $time $unit, yardstick $ytime ms: met is \"$got\", not \"$expected\""
done <<<"$cases"

# Rows the check refuses, one a file, and the real file, which it must accept.
bad_rows=(
  'bench_x	Ours	Yard	under 4 ms'
  'bench_x	Ours	Yard	under 4 ms	-'
  'bench_x	Ours	Yard	under 4 ms	'
  'bench_x	Ours	Yard	under 4	terms'
  'bench_x	Ours	Yard	about 4 ms	terms'
  'bench_x	Ours	Yard	speed at least	terms'
  'bench_x	Ours	Yard	within 3	terms'
  'bench_x	Ours	Yard	at least 50 MB	terms'
  'bench_x		Yard	-	terms'
)
for row in "${bad_rows[@]}"; do
  printf '%s\n' "$row" >"$work/bad.tsv"
  awk -F'\t' -v check=1 -f "$table" "$work/bad.tsv" 2>/dev/null
  [ $? = 2 ] || fail "the check accepts the row: $row"
done
awk -F'\t' -v check=1 -f "$table" "$root/bench/yardsticks.tsv" || fail "bench/yardsticks.tsv has rows the check refuses"

[ $failures = 0 ] && echo "bench table: every case passed"
[ $failures = 0 ]
