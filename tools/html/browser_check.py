#!/usr/bin/python3
"""Looks at a tambrix web page in headless Chromium, as a reader would.

    browser_check.py PAGE --axe AXE_JS [--shots DIR] [--csp POLICY] [--most-pages N]
    browser_check.py PAGE --pictures DIR

For each width (1280 x 900, and 390 x 844 as a phone) and each colour scheme (light, dark)
it runs axe-core's WCAG 2 A and AA rules and fails on any violation or on a page wider
than the window; with --shots it saves a screenshot of the window as
DIR/stats-WIDTH-SCHEME.png. It fails too when the page does not print black on white. With --csp it loads a copy of the page that carries POLICY and
fails unless the style element still applies under it. With --most-pages it prints the page
to PDF on A4 and fails when that takes more than N sheets. With --pictures it only saves the
README's three pictures in DIR: stats-page.png (1280 x 900, light), stats-phone.png (390 x
844, dark) and stats-print.png (the first printed A4 page, at 96 dots per inch).
Uses Debian's chromium, chromium-driver, python3-selenium and poppler-utils (pdftoppm,
which turns the printed page into a picture); nothing is fetched.
"""

import argparse
import base64
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SIZES = [(1280, 900), (390, 844)]
SCHEMES = ["light", "dark"]


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    flags = [
        "--headless",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--hide-scrollbars",
        "--force-device-scale-factor=1",
        f"--user-data-dir={profile}",
    ]
    # Chromium's sandbox cannot start as root; an unprivileged user keeps it.
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    for flag in flags:
        options.add_argument(flag)
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    return webdriver.Chrome(service=Service(driver_path), options=options)


def look(driver, width, height, scheme):
    driver.execute_cdp_cmd(
        "Emulation.setDeviceMetricsOverride",
        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600},
    )
    driver.execute_cdp_cmd(
        "Emulation.setEmulatedMedia",
        {"media": "screen", "features": [{"name": "prefers-color-scheme", "value": scheme}]},
    )


def axe_violations(driver, axe_source):
    driver.execute_script(axe_source)
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']}})"
        ".then(r => done({violations: r.violations, passes: r.passes.length}), e => done({error: String(e)}));"
    )
    if "error" in result:
        raise RuntimeError("axe-core failed: " + result["error"])
    return result


def check_print(driver, page):
    # On paper the page is black on white even for a reader whose screen prefers dark.
    driver.get(page.as_uri())
    driver.execute_cdp_cmd(
        "Emulation.setEmulatedMedia",
        {"media": "print", "features": [{"name": "prefers-color-scheme", "value": "dark"}]},
    )
    colours = driver.execute_script(
        "const html = getComputedStyle(document.documentElement);"
        "return [html.backgroundColor, html.color];"
    )
    if colours != ["rgb(255, 255, 255)", "rgb(0, 0, 0)"]:
        print(f"browser-check: printed, the page is {colours[1]} on {colours[0]}, not black on white", file=sys.stderr)
        return False
    print("browser-check: printed, the page is black on white, also for a dark screen")
    return True


def printed(driver, page, work):
    # As a reader's "Print" makes it: A4, the page's own margins, no browser headers; for
    # a reader whose screen prefers dark, which paper must not follow.
    driver.get(page.as_uri())
    driver.execute_cdp_cmd(
        "Emulation.setEmulatedMedia",
        {"media": "print", "features": [{"name": "prefers-color-scheme", "value": "dark"}]},
    )
    pdf = driver.execute_cdp_cmd(
        "Page.printToPDF",
        {"paperWidth": 8.27, "paperHeight": 11.69, "preferCSSPageSize": True, "displayHeaderFooter": False},
    )
    path = work / "printed.pdf"
    path.write_bytes(base64.b64decode(pdf["data"]))
    return path


def printed_sheets(pdf):
    return len(re.findall(rb"/Type\s*/Page(?![a-zA-Z])", pdf.read_bytes()))


def check_csp(driver, page, policy, work):
    # A copy that carries the policy itself: the browser enforces it as it would the header.
    text = page.read_text(encoding="utf-8")
    meta = f'<meta http-equiv="Content-Security-Policy" content="{policy}">\n'
    copy = work / "csp.html"
    copy.write_text(text.replace("<head>\n", "<head>\n" + meta, 1), encoding="utf-8")
    driver.get(copy.as_uri())
    look(driver, 1280, 900, "light")
    applied = driver.execute_script(
        "return [getComputedStyle(document.body).maxWidth,"
        " getComputedStyle(document.querySelector('rect')).fill];"
    )
    # The stylesheet sets a width limit on the body and the bars' colour; without it the
    # body has none and a rect is filled black.
    if applied[0] == "none" or applied[1] in ("rgb(0, 0, 0)", ""):
        print(f"browser-check: under '{policy}' the style element did not apply: {applied}", file=sys.stderr)
        return False
    print(f"browser-check: the page shows with its style under the policy ({applied[0]}, bars {applied[1]})")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page", type=pathlib.Path)
    parser.add_argument("--axe", type=pathlib.Path)
    parser.add_argument("--shots", type=pathlib.Path)
    parser.add_argument("--csp")
    parser.add_argument("--most-pages", type=int)
    parser.add_argument("--pictures", type=pathlib.Path)
    args = parser.parse_args()
    if (args.axe is None) == (args.pictures is None):
        parser.error("give either --axe or --pictures")
    page = args.page.resolve()
    failed = False
    with tempfile.TemporaryDirectory(prefix="tambrix-browser.") as scratch:
        work = pathlib.Path(scratch)
        driver = browser(work / "profile")
        try:
            if args.pictures:
                args.pictures.mkdir(parents=True, exist_ok=True)
                for (width, height), scheme, name in [(SIZES[0], "light", "page"), (SIZES[1], "dark", "phone")]:
                    driver.get(page.as_uri())
                    look(driver, width, height, scheme)
                    driver.get_screenshot_as_file(str(args.pictures / f"stats-{name}.png"))
                pdf = printed(driver, page, work)
                subprocess.run(
                    ["pdftoppm", "-png", "-r", "96", "-f", "1", "-l", "1", "-singlefile", str(pdf),
                     str(args.pictures / "stats-print")],
                    check=True,
                )
                return 0
            axe_source = args.axe.read_text(encoding="utf-8")
            for width, height in SIZES:
                for scheme in SCHEMES:
                    driver.get(page.as_uri())
                    look(driver, width, height, scheme)
                    result = axe_violations(driver, axe_source)
                    name = f"{width}x{height} {scheme}"
                    violations = result["violations"]
                    print(f"browser-check: axe-core, {name}: {len(violations)} violations, {result['passes']} rules passed")
                    for violation in violations:
                        failed = True
                        nodes = [node["target"] for node in violation["nodes"]]
                        print(f"  {violation['id']}: {violation['help']} at {json.dumps(nodes)}", file=sys.stderr)
                    # The width the page takes: nothing may stick out sideways on a phone.
                    overflow = driver.execute_script(
                        "return document.documentElement.scrollWidth - document.documentElement.clientWidth;"
                    )
                    if overflow > 0:
                        failed = True
                        print(f"browser-check: {name}: the page is {overflow} px wider than the window", file=sys.stderr)
                    if args.shots:
                        args.shots.mkdir(parents=True, exist_ok=True)
                        shot = args.shots / f"stats-{width}-{scheme}.png"
                        driver.get_screenshot_as_file(str(shot))
                        print(f"browser-check: {shot}")
            if not check_print(driver, page):
                failed = True
            if args.csp and not check_csp(driver, page, args.csp, work):
                failed = True
            if args.most_pages is not None:
                sheets = printed_sheets(printed(driver, page, work))
                if sheets > args.most_pages:
                    failed = True
                    print(f"browser-check: printed on A4 it takes {sheets} sheets, more than {args.most_pages}",
                          file=sys.stderr)
                else:
                    print(f"browser-check: printed on A4 it takes {sheets} sheets")
        finally:
            driver.quit()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
