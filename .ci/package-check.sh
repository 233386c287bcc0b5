#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: build the Debian package from a build tree, unpack it into a scratch root
# with dpkg -x, and check what it holds: its control fields and dependencies,
# the copyright file and the changelog, the JSON schemas, the two programs (they run from the
# unpacked tree and exit 0 on the bundled sample) and their manual pages
# (present, and rendered without a warning); then lintian, which must report
# no error and no warning.
#
#   .ci/package-check.sh [build-tree]
#
# The build tree defaults to build/, the tree of the default preset, which is
# configured and built here when it does not exist yet. A tree without a
# package maintainer gets a test value (PE32_PACKAGE_MAINTAINER, or else the
# one below).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=${1:-build}

fail() { echo "package check: $*" >&2; exit 1; }

echo "== Debian package and manual pages"

if [[ ! -f $build/CMakeCache.txt ]]; then
  if [[ $build == build ]]; then
    cmake --preset default
  else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
fi
maintainer=$(sed -n 's/^PE32_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
if [[ -z $maintainer ]]; then
  maintainer=${PE32_PACKAGE_MAINTAINER:-pe32-survey CI <ci@pe32-survey.example.org>}
  cmake "$build" -DPE32_PACKAGE_MAINTAINER="$maintainer" >/dev/null
fi
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

rm -f "$build"/pe32-survey_*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/pe32-survey_*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
  fail "expected one pe32-survey_*.deb in $build, found: ${debs[*]}"
fi
deb=$(realpath "${debs[0]}")
echo "package: $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Control fields.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == pe32-survey ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the project's is '$version'"
[[ $(field Section) == utils ]] || fail "Section is '$(field Section)'"
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer is '$(field Maintainer)', the build's is '$maintainer'"
[[ -n $(field Description) ]] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# The programs are linked statically by default; a dynamic build must name
# the libraries it loads.
if ldd "$build/modsurvey" >/dev/null 2>&1; then
  [[ $depends == *libc6* ]] || fail "Depends lacks libc6 (were the dependencies computed?)"
fi
[[ $depends != *libicu* ]] || fail "the package depends on ICU, which the programs must not link"

# Contents.
root=$scratch/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/pe32-survey
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$doc/copyright" ||
  fail "usr/share/doc/pe32-survey/copyright is missing or not machine-readable"
grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file names no Expat (MIT) licence"
top=$(zcat "$doc/changelog.gz" | head -1)
[[ $top == "pe32-survey ($version) "* ]] || fail "the changelog's last entry is '$top', not version $version"
for program in modsurvey dllneeds; do
  [[ -x $root/usr/bin/$program ]] || fail "usr/bin/$program is not in the package"
  cmp -s "$root/usr/share/pe32-survey/$program.schema.json" "schema/$program.schema.json" ||
    fail "usr/share/pe32-survey/$program.schema.json is not the schema of the source tree"
  page=$root/usr/share/man/man1/$program.1.gz
  [[ -f $page ]] || fail "usr/share/man/man1/$program.1.gz is not in the package"
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff failed on $program.1"
  [[ -z $warnings ]] || fail "groff warns about $program.1: $warnings"
  if command -v man >/dev/null; then
    warnings=$(man --warnings=w -l "$page" 2>&1 >/dev/null) || fail "man -l failed on $program.1"
    [[ -z $warnings ]] || fail "man -l warns about $program.1: $warnings"
  fi
  if ldd "$root/usr/bin/$program" 2>/dev/null | grep -q libicu; then
    fail "$program links ICU"
  fi
done

# The unpacked programs run.
"$root/usr/bin/modsurvey" >/dev/null || fail "modsurvey without arguments did not exit 0"
for program in modsurvey dllneeds; do
  [[ $("$root/usr/bin/$program" --version | head -1) == "$program (pe32-survey) $version" ]] ||
    fail "$program --version does not name version $version"
  "$root/usr/bin/$program" --help | grep -q "^usage: $program " || fail "$program --help shows no usage line"
done
set +e
"$root/usr/bin/modsurvey" '-?' 2>"$scratch/usage"
status=$?
set -e
((status == 255)) || fail "modsurvey -? exited $status"
[[ $(cat "$scratch/usage") == "usage: modsurvey [-r] file ..." ]] || fail "modsurvey -? wrote '$(cat "$scratch/usage")'"

sample=$source_dir/samples/sample.dll
if [[ -f $sample ]]; then
  "$root/usr/bin/modsurvey" -r "$sample" >"$scratch/modsurvey.out" || fail "modsurvey -r $sample exited $?"
  "$root/usr/bin/dllneeds" -d "$sample" >"$scratch/dllneeds.out" || fail "dllneeds -d $sample exited $?"
  grep -q '^Version Info:$' "$scratch/modsurvey.out" || fail "modsurvey's report of the sample has no version information"
  grep -q '^from "' "$scratch/dllneeds.out" || fail "dllneeds listed no module of the sample"
  # The packaged (stripped) programs print what the ones in the build tree print.
  cmp -s "$scratch/modsurvey.out" <("$build/modsurvey" -r "$sample") || fail "packaged modsurvey differs from $build/modsurvey"
  cmp -s "$scratch/dllneeds.out" <("$build/dllneeds" -d "$sample") || fail "packaged dllneeds differs from $build/dllneeds"
  echo "the packaged programs report $sample and exit 0"
else
  echo "no $sample yet: skipping the runs on the sample"
fi

# The dependencies can be met on this machine (a simulation; nothing is installed).
if command -v apt-get >/dev/null; then
  apt-get install -s -q "$deb" >"$scratch/apt.out" 2>&1 || { cat "$scratch/apt.out" >&2; fail "apt-get cannot install $deb"; }
fi

# lintian: no error and no warning (informational tags are listed, not failed;
# overrides are in the package, each with its reason).
if command -v lintian >/dev/null; then
  lintian_status=0
  lintian_out=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
  grep -v '^running with root privileges' <<<"$lintian_out" || true
  ((lintian_status == 0)) || fail "lintian reports errors or warnings (status $lintian_status)"
  echo "lintian: no errors, no warnings"
else
  fail "lintian is not installed (apt-get install lintian)"
fi

echo "package check passed: $(basename "$deb")"
