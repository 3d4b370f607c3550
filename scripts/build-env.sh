# Sourced by the commands: settings shared by every build.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc 2>/dev/null || echo 2)
# Debug information names the build folder; leaving it out of the hash lets a
# fresh clone in another folder (CI) reuse what an earlier build compiled.
export CCACHE_NOHASHDIR=1
