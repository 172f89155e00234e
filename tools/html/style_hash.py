#!/usr/bin/python3
"""Prints the Content-Security-Policy source of a tambrix page's one style element.

    style_hash.py PAGE      prints sha256-BASE64, the hash of the element's text as UTF-8
"""

import base64
import hashlib
import re
import sys


def main():
    if len(sys.argv) != 2:
        print("usage: style_hash.py PAGE", file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8", newline="") as page:
        styles = re.findall(r"<style>(.*?)</style>", page.read(), re.S)
    if len(styles) != 1:
        print(f"style_hash.py: {sys.argv[1]} has {len(styles)} style elements, not one", file=sys.stderr)
        return 1
    print("sha256-" + base64.b64encode(hashlib.sha256(styles[0].encode("utf-8")).digest()).decode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
