#!/usr/bin/env bash
# Installs what a script of this repository needs and this machine lacks: each script asks
# for its own needs, so that building the program alone does not bring in the test tools.
# As root it uses apt-get; as anyone else it names the packages to install and stops.
#
#   scripts/install-deps.sh [NEED...]     default: ci, everything
#
#   program   build and run tambrix (scripts/demo.sh)
#   test      program + the test suite (scripts/test.sh)
#   lint      clang-format and clang-tidy (scripts/lint.sh)
#   fuzz      clang and its libFuzzer and sanitizer runtimes (scripts/fuzz.sh)
#   bench     Google Benchmark (bench/)
#   package   the .deb (scripts/package.sh)
#   lintian   lintian, for scripts/package.sh --lintian
#   units     check the .deb's systemd units without systemd running (scripts/check-units.sh)
#   manual    lint and render the manual page
#   fresh     make a minimal Debian root (debootstrap) and boot it (systemd-nspawn)
#   deps      build SQLite and zlib from Debian's sources for a cross build (scripts/build-deps.sh)
#   windows-zip  cross-build tambrix.exe and pack it (scripts/windows-zip.sh)
#   windows   windows-zip + test tambrix.exe under wine (scripts/windows-test.sh)
#   coverage  test + gcovr, for scripts/coverage.sh
#   readme    check the README's commands (scripts/readme-check.sh)
#   html      check the --html page in a browser (scripts/html-check.sh): Chromium and its
#             driver, Selenium, node and npm, and html-validate and axe-core from npm, at the
#             versions tools/html/package-lock.json pins, into build/html-tools
#   ci        everything .ci/run installs before its steps: all but html, which its own
#             step installs, so that no other step has a browser on the machine, and
#             coverage, which CI runs only in its fresh root (scripts/fresh-root.sh)
set -euo pipefail

declare -A needs=(
    # nlohmann-json3-dev: the --json tallies.
    # make: a plain `cmake -S . -B build` writes Makefiles. SQLite, zlib and xxHash: --history.
    [program]="cmake ninja-build make g++ nlohmann-json3-dev libsqlite3-dev zlib1g-dev libxxhash-dev"
    # tmux and a UTF-8 locale: the live screen is tried in a real terminal. Gumbo, an
    # HTML5 parser, reads the --html page back as a browser would. ansilove reads the
    # colour bulletins' SAUCE records back and renders them. exfat-fuse and exfatprogs make
    # a real drive whose names ignore letter case, where root may mount one.
    [test]="libgtest-dev libgmock-dev tmux locales libgumbo-dev ansilove exfat-fuse exfatprogs"
    [lint]="clang clang-format clang-tidy"
    # libclang-rt-dev holds the runtimes of libFuzzer and the sanitizers for clang; fuzz_html
    # reads the page back with Gumbo.
    [fuzz]="clang libclang-rt-dev libgumbo-dev"
    [bench]="libbenchmark-dev"
    # debhelper and bash-completion (dh_bash-completion) build the .deb from debian/, which
    # dpkg-buildpackage does only where build-essential is installed; xz-utils
    # packs the source package.
    [package]="dpkg-dev build-essential debhelper bash-completion file binutils xz-utils"
    [lintian]="lintian"
    # systemd-analyze verifies the units; it runs man for their Documentation= page.
    # python3-seccomp applies the service's system-call filter to its command.
    [units]="systemd man-db python3-seccomp"
    # groff-base and mandoc lint the page; man-db renders it as a reader sees it.
    [manual]="groff-base mandoc man-db"
    # systemd-container boots the root to try the package under systemd.
    [fresh]="debootstrap systemd-container"
    # dpkg-dev unpacks a source package; tclsh makes SQLite's one-file source.
    [deps]="dpkg-dev tcl gcc make xz-utils bzip2"
    # groff makes the manual's text; zlib for mingw is Debian's own build of it.
    [windows-zip]="g++-mingw-w64-x86-64 zip groff-base libz-mingw-w64-dev"
    # GoogleTest is built for mingw from the source package; unzip opens the zip for its test.
    [windows]="wine wine64 googletest unzip"
    [coverage]="gcovr"
    # jq runs the README's JSON pipe (scripts/readme-check.sh).
    [readme]="jq"
    # Chromium is Debian's own build: nothing from npm downloads a browser. poppler-utils
    # turns the printed page into the README's picture of it.
    [html]="chromium chromium-driver python3-selenium nodejs npm poppler-utils"
)
# Packages whose command may come from another build of the same program: a node from
# elsewhere brings its own npm, and Debian's npm cannot be installed beside it.
declare -A command_of=([npm]=npm)
# What every need builds on.
declare -A implies=([windows]=windows-zip [windows-zip]=deps [deps]=program [coverage]=test [test]=program [lint]=program [fuzz]=program [bench]=program [package]=program [lintian]=package)

if [ $# -eq 0 ]; then
    set -- ci
fi
asked=()
for need in "$@"; do
    if [ "$need" = ci ]; then
        for each in "${!needs[@]}"; do
            if [ "$each" != html ] && [ "$each" != coverage ]; then
                asked+=("$each")
            fi
        done
    elif [ -n "${needs[$need]:-}" ]; then
        asked+=("$need")
        while [ -n "${implies[$need]:-}" ]; do
            need="${implies[$need]}"
            asked+=("$need")
        done
    else
        echo "scripts/install-deps.sh: no need '$need' (there are: ${!needs[*]} ci)" >&2
        exit 2
    fi
done

missing=()
for need in "${asked[@]}"; do
    for package in ${needs[$need]}; do
        if [[ " ${missing[*]} " == *" $package "* ]]; then
            continue
        fi
        if [ -n "${command_of[$package]:-}" ] && command -v "${command_of[$package]}" >/dev/null; then
            continue
        fi
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
done

if [ ${#missing[@]} -ne 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "tambrix: these packages are missing: ${missing[*]}" >&2
        echo "tambrix: install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # Steps of CI install at the same time; each waits for the other's dpkg lock.
    apt=(apt-get -q -o DPkg::Lock::Timeout=600)
    echo "installing ${missing[*]}"
    "${apt[@]}" update >/dev/null
    "${apt[@]}" -q install -y --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's checkers from npm, exactly as the lock file has them, in the build folder; as
# any user, and again only when the lock file changed.
if [[ " ${asked[*]} " == *" html "* ]]; then
    root="$(cd "$(dirname "$0")/.." && pwd)"
    tools="$root/build/html-tools"
    if ! cmp -s "$root/tools/html/package-lock.json" "$tools/package-lock.json" ||
        [ ! -f "$tools/node_modules/.package-lock.json" ]; then
        echo "installing the npm packages of tools/html/package-lock.json into build/html-tools"
        rm -rf "$tools"
        mkdir -p "$tools"
        cp "$root/tools/html/package.json" "$root/tools/html/package-lock.json" "$tools/"
        (cd "$tools" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
    fi
fi
