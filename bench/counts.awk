# The counts of `tambrix /G /T /B /D` in awk, for bench/run.sh to compare against:
#
#     LC_ALL=C awk -f bench/counts.awk callers.log
#
# It follows the same rules as the program as far as awk lets it: a record header line
# begins "CALLER #", the line after it is its connection line, whose walk from position 0
# makes a reading at every '0', '1' or '2' (hour at h, node digit at h+29 or, when that
# character is above '9', at h+32, rate code 5 and 6 after the node digit, the walk going
# on 14 after it); ANSI, bulletin and door lines are told by their first 12 or 15
# characters, the bulletin number is read from positions 21 and 22, the door letter from
# position 22. Where awk cannot follow: lines are not cut into pieces of 79 characters, a
# NUL or a Ctrl-Z is not special, and characters are compared as unsigned bytes. Logs made
# by bench/gen_log have none of these, so the counts agree with the program's there.

BEGIN {
    for (i = 0; i < 256; i++) {
        code[sprintf("%c", i)] = i
    }
    split("30 12 24 96 19 38", rate_codes, " ")
    for (r = 1; r <= 6; r++) {
        rate_slot[rate_codes[r]] = r
    }
    want_connection = 0
    # A line ends at LF, its CR dropped; no line is split into fields.
    RS = "\r?\n"
    FS = "\n"
}

# The two-digit value at 1-based awk position p: no test that the characters are digits;
# a position past the end of the line reads 0, as in the program.
function two_digits(line, p) {
    return 10 * (char_code(line, p) - 48) + (char_code(line, p + 1) - 48)
}

function char_code(line, p,    c) {
    c = substr(line, p, 1)
    return c == "" ? 0 : code[c]
}

# The walk, from one '0', '1' or '2' to the next with match() rather than a step per character.
function connection(line,    i, n, h, time, node_at, node, baud) {
    n = length(line)
    for (i = 1; i <= n && match(substr(line, i), /[012]/); i = node_at + 14) {
        h = i + RSTART - 1
        time = two_digits(line, h)
        if (time >= 0 && time <= 23) {
            hours[time]++
        }
        node_at = h + 29
        if (char_code(line, node_at) > 57) {
            node_at = h + 32
        }
        node = char_code(line, node_at) - 48
        if (node >= 0 && node <= 7) {
            nodes[node]++
        }
        baud = two_digits(line, node_at + 5)
        if (baud in rate_slot) {
            rates[rate_slot[baud]]++
        }
    }
}

{
    if (want_connection) {
        want_connection = 0
        connection($0)
    } else if (substr($0, 1, 8) == "CALLER #") {
        callers++
        want_connection = 1
        next
    }
    if (substr($0, 1, 8) != "        ") {
        next
    }
    if (substr($0, 1, 12) == "        ANSI") {
        ansi++
    } else if (substr($0, 1, 15) == "        Bulleti") {
        # strtol of positions 21 and 22: awk's own conversion of the two characters.
        bulletin = substr($0, 22, 2) + 0
        if (bulletin >= 0 && bulletin < 24 && bulletin == int(bulletin)) {
            bulletins[bulletin]++
            if (bulletin > biggest) {
                biggest = bulletin
            }
        }
    } else if (substr($0, 1, 15) == "        Execute") {
        door = char_code($0, 23) - 65
        if (door >= 0 && door < 26) {
            doors[door]++
        }
    }
}

END {
    if (want_connection) {
        print "the log ends inside a record"
        exit 1
    }
    printf "callers %d ansi %d highest bulletin %d\n", callers, ansi, biggest
    line = "hours"
    for (i = 0; i < 24; i++) line = line " " hours[i] + 0
    print line
    line = "nodes"
    for (i = 0; i < 8; i++) line = line " " nodes[i] + 0
    print line
    line = "rates"
    for (i = 1; i <= 6; i++) line = line " " rates[i] + 0
    print line
    line = "bulletins"
    for (i = 0; i < 24; i++) line = line " " bulletins[i] + 0
    print line
    line = "doors"
    for (i = 0; i < 26; i++) line = line " " doors[i] + 0
    print line
}
