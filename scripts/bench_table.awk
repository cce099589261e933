# The table that scripts/bench prints: every row of bench/yardsticks.tsv (program, ours,
# yardstick, goal, terms, separated by tabs) with the two figures from the program's JSON
# file in the folder named by -v out=FOLDER, the speed (the yardstick's time over ours: above
# 1, ours is faster) and whether the goal is met. Rows of programs without a JSON file there
# are left out; a row whose figure is missing (or whose run failed, or that reports no bytes
# a second for a goal in MB/s) says so and makes the exit status 1.
#   awk -F'\t' -v out=FOLDER -f scripts/bench_table.awk bench/yardsticks.tsv
#   awk -F'\t' -v check=1 -f scripts/bench_table.awk bench/yardsticks.tsv
# With check=1 it only checks the rows (five fields, terms given, a goal it can read), names
# each bad one and exits with 2 when there is one.
#
# The goals it reads:
#   -                   none
#   under N ms          ours takes less than N ms
#   speed at least N    the yardstick's time over ours is N or more
#   at least N MB/s     ours handles N MB or more a second (MB = 2^20 bytes, as the benchmark
#                       programs print it), from its bytes_per_second
#   within Nx           ours takes at most N times the yardstick's time

function field(line,   v) {
  v = line
  sub(/^[^:]*: */, "", v)
  sub(/,$/, "", v)
  gsub(/"/, "", v)
  return v
}

# Reads the figures of one program's JSON file, which gives every field of a run on a line of
# its own, starting with "name". Returns 0 when the program has no file.
function load(program,   file, line, name, status) {
  file = out "/" program ".json"
  name = ""
  while ((status = (getline line < file)) > 0) {
    if (line ~ /^ *"name": /) {
      name = program SUBSEP field(line)
      seen[name] = 1
    } else if (name == "") {
      continue
    } else if (line ~ /^ *"real_time": /) {
      real[name] = field(line) + 0
    } else if (line ~ /^ *"time_unit": /) {
      unit[name] = field(line)
    } else if (line ~ /^ *"bytes_per_second": /) {
      bytes_per_second[name] = field(line) + 0
    } else if (line ~ /^ *"error_occurred": true/) {
      failed[name] = 1
    }
  }
  close(file)
  if (status < 0) return 0
  loaded[program] = 1
  return 1
}

# The time of a run in milliseconds, or -1 when it has none.
function ms(program, benchmark,   key, t) {
  key = program SUBSEP benchmark
  if (!(key in seen) || (key in failed) || !(key in real)) return -1
  t = real[key]
  if (unit[key] == "ns") t /= 1e6
  else if (unit[key] == "us") t /= 1e3
  else if (unit[key] == "s") t *= 1e3
  return t
}

# The MB a second of a run (MB = 2^20 bytes), or -1 when it reports none.
function mb_per_second(program, benchmark,   key) {
  key = program SUBSEP benchmark
  if (!(key in seen) || (key in failed) || !(key in bytes_per_second)) return -1
  return bytes_per_second[key] / 1048576
}

# Splits a goal into goal_kind ("none", "under", "speed", "rate", "within") and goal_number;
# returns 0 when the goal is none of the forms above.
function read_goal(goal,   number) {
  goal_kind = ""
  goal_number = 0
  number = "[0-9]+(\\.[0-9]+)?"
  if (goal == "-") goal_kind = "none"
  else if (goal ~ ("^under " number " ms$")) goal_kind = "under"
  else if (goal ~ ("^speed at least " number "$")) goal_kind = "speed"
  else if (goal ~ ("^at least " number " MB/s$")) goal_kind = "rate"
  else if (goal ~ ("^within " number "x$")) goal_kind = "within"
  else return 0
  if (goal_kind != "none") {
    match(goal, number)
    goal_number = substr(goal, RSTART, RLENGTH) + 0
  }
  return 1
}

# Whether a row's goal is met by its figures (ours and yardstick in ms, ours in MB/s; -1 where
# a figure is missing): "yes", "no", "-" without a goal, "?" when a figure it needs is missing.
function met(goal, a, b, rate) {
  read_goal(goal)
  if (goal_kind == "none") return "-"
  if (goal_kind == "under") return a < 0 ? "?" : a < goal_number ? "yes" : "no"
  if (goal_kind == "rate") return rate < 0 ? "?" : rate >= goal_number ? "yes" : "no"
  if (a <= 0 || b <= 0) return "?"
  if (goal_kind == "speed") return b / a >= goal_number ? "yes" : "no"
  return a <= goal_number * b ? "yes" : "no"
}

# What is wrong with a row, or "" when nothing is.
function problem() {
  if (NF != 5) return "has " NF " fields instead of 5 (program, ours, yardstick, goal, terms)"
  if ($1 == "" || $2 == "" || $3 == "") return "names no program or benchmark"
  if ($5 == "" || $5 == "-") return "gives no terms of the comparison"
  if (!read_goal($4)) return "has a goal that is none of the known forms: " $4
  return ""
}

function figure(t) {
  return t < 0 ? "missing" : sprintf("%.5g", t)
}

function widen(column, text) {
  if (length(text) > width[column]) width[column] = length(text)
}

function keep(a, b, c, d, e, f, g, h, i,   column) {
  ++rows
  cell[rows, 1] = a; cell[rows, 2] = b; cell[rows, 3] = c; cell[rows, 4] = d
  cell[rows, 5] = e; cell[rows, 6] = f; cell[rows, 7] = g; cell[rows, 8] = h
  cell[rows, 9] = i
  for (column = 1; column <= 9; ++column) widen(column, cell[rows, column])
}

BEGIN {
  keep("program", "ours", "ms", "yardstick", "ms", "speed", "goal", "met", "terms")
}

/^#/ || /^$/ { next }

check {
  why = problem()
  if (why != "") {
    print "bench/yardsticks.tsv line " FNR ": " $2 " " why > "/dev/stderr"
    bad = 1
  }
  next
}

{
  program = $1
  if (!(program in loaded) && !(program in absent) && !load(program)) absent[program] = 1
  if (program in absent) next
  a = ms(program, $2)
  b = ms(program, $3)
  mbs = mb_per_second(program, $2)
  verdict = met($4, a, b, mbs)
  if (goal_kind == "rate" && mbs >= 0) verdict = verdict sprintf(" (%.1f MB/s)", mbs)
  if (a < 0) missing[program " " $2] = "no figure for"
  if (b < 0) missing[program " " $3] = "no figure for"
  if (goal_kind == "rate" && a >= 0 && mbs < 0) missing[program " " $2] = "no bytes a second for the goal of"
  keep(program, $2, figure(a), $3, figure(b), (a > 0 && b > 0) ? sprintf("%.3f", b / a) : "-",
       $4, verdict, $5)
}

END {
  if (check) exit (bad ? 2 : 0)
  for (row = 1; row <= rows; ++row) {
    line = ""
    for (column = 1; column <= 9; ++column) {
      text = cell[row, column]
      # Figures stand right, text left; the last column is not padded.
      if (column == 9) line = line text
      else if (column == 3 || column == 5 || column == 6) line = line sprintf("%*s  ", width[column], text)
      else line = line sprintf("%-*s  ", width[column], text)
    }
    print line
  }
  status = 0
  for (name in missing) {
    print "bench: " missing[name] " " name " (not printed, or its run failed)" > "/dev/stderr"
    status = 1
  }
  exit status
}
