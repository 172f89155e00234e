# Writes a callers log of random records for comparing two builds of tambrix: mostly the
# shapes a board writes, with the odd things a log holds after years of crashes and edits
# (bare LF endings, unknown and overlong lines, nodes and rates and dates out of range,
# lowercase door letters, a Ctrl-Z, a record cut short at the end).
#     awk -v seed=N -v records=N -f gen_log.awk >callers.log
function pick(n) { return int(rand() * n) }
function two(n) { return sprintf("%02d", n) }
function line(text) { printf "%s%s", text, (pick(40) == 0 ? "\n" : "\r\n") }
BEGIN {
    srand(seed)
    split("300 1200 2400 9600 14400 19200 38400 57600 2400 19200 9600", rates, " ")
    month = 1 + pick(12); day = 1 + pick(28); year = 80 + pick(20)
    for (r = 0; r < records; ++r) {
        if (pick(50) == 0) { day++; if (day > 31) { day = 1; month++ } }
        line((pick(100) == 0 ? "Caller # " : "CALLER # ") (10000 + r) "  SOME CALLER from SOMEWHERE, ST")
        node = pick(20) == 0 ? pick(10) : pick(8)
        rate = rates[1 + pick(11)]
        date = two(pick(30) == 0 ? pick(14) : month) "-" two(day) "-" two(year)
        hour = pick(30) == 0 ? pick(30) : pick(24)
        line("  " two(hour) ":" two(pick(60)) "  " date "  Node number " node "  @ " rate " baud")
        if (pick(2) == 0) line("        ANSI graphics")
        for (n = pick(5); n > 0; --n) {
            kind = pick(8)
            if (kind < 3) line("        Bulletin no. " two(pick(30)) " read")
            else if (kind < 6) line("        Executed door " substr("ABCDEFGHIJKLMNOPQRSTUVWXYZabc", 1 + pick(29), 1) " (Game)")
            else if (kind == 6) line("        Read " pick(99) " messages in conference " pick(9))
            else line(sprintf("%-" (60 + pick(40)) "s", "        Uploaded FILE.ZIP"))
        }
        if (pick(60) == 0) line("garbage line " pick(1000))
        line("        Logged off at " two(pick(24)) ":" two(pick(60)))
    }
    ending = pick(10)
    if (ending == 0) printf "\032"
    else if (ending == 1) printf "CALLER # 99999  CUT SHORT\r\n"
    else if (ending == 2) printf "caller # 99999  in lowercase\r\n  23:59  12-31-99  Node number 7  @ 38400 baud"
}
