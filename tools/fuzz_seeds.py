#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets that take their choices from leading bytes (see the
comment at the top of each target) for the situations the logs of fuzz/corpus/fuzz_reader
alone do not reach: what stands under a bulletin's name, the directory's mode, the order of
the command line, output names that collide with the log or with each other, a log that changes while it is read, short writes, a full disk, terminals
of every size, logs expanded past the reader's blocks, the web page's header words, and a log
written in steps for the history.

    tools/fuzz_seeds.py        (from the top of the repository)
"""
import pathlib
import struct

root = pathlib.Path(__file__).resolve().parent.parent
corpus = root / "fuzz" / "corpus"


def log(name):
    # The fuzz_reader seeds: four bytes of choices, then the log.
    return (corpus / "fuzz_reader" / f"{name}-0").read_bytes()[4:]


def write(target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def run_seed(reports=0x0F, header=None, old=True, wide=False, stale=False, failure=0, error=0, op=0, call=0, read_limit=0,
             write_limit=0, disk=0, planted=(0, 0, 0, 0), directory=0, order=0, p_place=0, change_read=0,
             grows=False, change=0, options=0, collide=0, text=b""):
    b0 = reports | (0x10 if header is not None else 0) | (0x20 if old else 0) | (0x40 if wide else 0)
    b0 |= 0x80 if stale else 0
    b1 = failure | (error << 2) | (op << 5)
    names = planted[0] | (planted[1] << 3) | (planted[2] << 6) | (planted[3] << 9) | (directory << 12)
    b8 = p_place | (change_read << 3)
    b9 = (1 if grows else 0) | (change << 1)
    choices = bytes([b0, b1, call, read_limit, write_limit | (disk << 4)]) + struct.pack("<H", names)
    choices += bytes([order, b8, b9, options, collide])
    words = b"" if header is None else bytes([len(header)]) + header
    return choices + words + text


def run_seeds():
    sample = log("sample12")
    for kind, name in enumerate(["usual", "read_only", "directory", "fifo", "link", "dangling_link", "link_loop",
                                 "link_to_directory"]):
        write("fuzz_run", f"planted_{name}", run_seed(planted=(kind,) * 4, text=sample))
        write("fuzz_run", f"planted_{name}_second", run_seed(planted=(0, kind, 0, 0), text=sample))
    for directory, name in [(1, "read_only"), (2, "sticky_others_links"), (3, "sticky_own_links")]:
        write("fuzz_run", f"directory_{name}", run_seed(directory=directory, planted=(4, 5, 0, 0), text=sample))
        write("fuzz_run", f"directory_{name}_later", run_seed(directory=directory, planted=(0, 4, 5, 4), text=sample))
    for directory in [0, 2]:
        write("fuzz_run", f"stale_temporaries_{directory}", run_seed(stale=True, directory=directory, text=sample))
    for order in [0, 7, 23, 0x20 | 5, 0x40 | 11, 0x80 | 3]:
        for p_place in [0, 2, 4]:
            write("fuzz_run", f"order_{order:02x}_p{p_place}",
                  run_seed(header=b"The Glimmerdowns BBS", order=order, p_place=p_place, text=sample))
    for grows in [False, True]:
        for change_read in [1, 2, 5]:
            write("fuzz_run", f"log_{'grows' if grows else 'shrinks'}_at_{change_read}",
                  run_seed(change_read=change_read, grows=grows, change=40, read_limit=97, text=sample))
    write("fuzz_run", "short_writes", run_seed(write_limit=3, text=sample))
    # -q, -C /bbs, --directory=., --json FILE, --json -, --help, --version, an unknown option.
    for bit in range(8):
        write("fuzz_run", f"option_{bit}", run_seed(options=1 << bit, header=b"Board", text=sample))
    write("fuzz_run", "json_alone", run_seed(reports=0, options=0x08, text=sample))
    write("fuzz_run", "json_failing", run_seed(options=0x09, failure=2, error=2, op=2, call=4, text=sample))
    for disk in [1, 4, 5]:
        write("fuzz_run", f"disk_full_{disk}", run_seed(disk=disk, text=sample))
    # A --json that is the log (five ways), a bulletin or a link to one; time.bul a link to the
    # log; -C as steps.
    for name in range(1, 8):
        write("fuzz_run", f"json_collides_{name}", run_seed(options=0x02, collide=name, text=sample))
    write("fuzz_run", "time_links_to_the_log", run_seed(collide=0x08, text=sample))
    write("fuzz_run", "directory_steps_json_failing",
          run_seed(options=0x02, collide=0x16, failure=1, error=0, op=0, call=9, text=sample))
    # EIO EINTR ENOSPC EFBIG EACCES EPERM EEXIST EROFS, aimed at each operation.
    for error in range(8):
        for op in range(8):
            write("fuzz_run", f"fail_e{error}_op{op}",
                  run_seed(failure=1 + (op + error) % 2, error=error, op=op, call=op % 3, wide=error % 2 == 1,
                           text=sample))


def terminal_seeds():
    text = log("sample12")[:600]
    for utf8 in [0, 1]:
        for columns, rows in [(80, 25), (1, 1), (200, 60), (40, 10), (81, 24), (79, 26)]:
            # ConsumeBool and ConsumeIntegralInRange take their bytes from the end of the input.
            steps = bytes([11, 1, 20, 5]) + text[:160] + bytes([11, 8, 30, 7, 11, 2, 24, 0xDB, 11, 10])
            tail = bytes([rows - 1, columns - 1, utf8])
            write("fuzz_terminal", f"{'utf8' if utf8 else 'ascii'}_{columns}x{rows}", steps[::-1] + tail[::-1])


def expand_seeds():
    # Short enough that 2 MiB hold more than 32767 of them.
    record = b"CALLER # 1\n  14:30  03-15-93  Node number 1  @ 2400 baud\n"
    for name, copies, block in [("callers_36000", 36000, 0xFF), ("callers_33000_small_blocks", 33000, 3),
                                ("callers_9999", 9999, 0xFF), ("callers_100", 100, 0)]:
        write("fuzz_expand", name, bytes([0x0F, (copies - 1) & 0xFF, (copies - 1) >> 8, block, 0]) + record)
    write("fuzz_expand", "ansi_33000", bytes([0x02, 0xE7, 0x80, 0xFF, 0]) + record + b"        ANSI\n")
    write("fuzz_expand", "with_head",
          bytes([0x1F, 0xFF, 0x7F, 0xFF, 30]) + b"junk before the first record\r\n" + record)
    write("fuzz_expand", "header_last",
          bytes([0x03, 0x10, 0x00, 0x01, 0]) + record + b"CALLER # 2  BOB\r\n")
    write("fuzz_expand", "sample12", bytes([0x0F, 0x00, 0x10, 0xFF, 0]) + log("sample12"))


def html_seeds():
    # The counts, dates and bulletins come from the end of the input (zeros: none of them),
    # the header words from the front, up to the first NUL.
    headers = [b"The Glimmerdowns BBS", b"<script>alert(1)</script>", b"\"><img src=x onerror='x'>",
               b"&amp; &#0; </title><!--", b"\x01\x1b[2J\x7f\xff\xdb\x0d\x0a", b"<" * 79, b"&" * 79, b""]
    for i, header in enumerate(headers):
        write("fuzz_html", f"header_{i}", header + bytes(300))
    # Every count at its widest, and four bulletins.
    write("fuzz_html", "widest", b"\xdb" * 200 + b"\xff" * 600)


def history_seeds():
    # One byte of choices (the runs less one; 0x08 to feed the log as the run before saw it
    # too, 0x10 with LF for its CR LF, 0x20 before the log), then the text the board writes
    # in steps: DOS line ends, and LF alone.
    write("fuzz_history", "sample", bytes([0x03]) + log("sample40"))
    write("fuzz_history", "rotated", bytes([0x0B]) + log("sample40").replace(b"\r\n", b"\n"))
    write("fuzz_history", "eight_runs", bytes([0x0F]) + log("sample12"))
    write("fuzz_history", "older_transferred", bytes([0x1B]) + log("sample40"))
    write("fuzz_history", "older_first", bytes([0x2F]) + log("sample12"))
    write("fuzz_history", "older_transferred_first", bytes([0x3B]) + log("sample40"))


run_seeds()
terminal_seeds()
expand_seeds()
html_seeds()
history_seeds()
