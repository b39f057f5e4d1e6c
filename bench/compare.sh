#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Wall-clock comparison of vorlix with zpaq (and xz, zstd) on the corpus.
#
# Builds the release binary of this tree and a baseline binary (by default
# commit 337dcd7, main as it stood before the first speed commit 08153cd,
# built with the scalar mixer kernels and without prefetching), makes a tar of
# tests/data/corpus/text/calgary and one of tests/data/corpus/image, and
# times, in alternation on the same input, compression and extraction by
# vorlix, zpaq (-m5 -t1) and the baseline, several times each. Prints the
# medians, the ratios vorlix / zpaq and baseline / vorlix, sizes, throughput
# and the memory figure vorlix prints; xz -9 and zstd -19 (single-threaded)
# run once per input for the size/speed table. Every extraction is compared
# with its input.
#
# zpaq, xz and zstd are measuring tools only: they are installed with apt-get
# when missing and run as black boxes (--no-others leaves them out).
#
# --threads "1 2 4" times vorlix compressing with each thread count (the
# archives must be identical: the script checks it); --cpus "11,12,13,14"
# runs every timed command under taskset, a run of N threads on the first N
# of those processors (the baseline and the other tools on the first), so
# that the thread counts compete for the same cores only.
#
# usage: bench/compare.sh [--reps N] [--levels "1 5 8"] [--baseline-levels "1 5 8"]
#                         [--baseline-reps N] [--baseline-rev REV] [--no-images]
#                         [--no-baseline] [--no-others] [--threads "1 2 4"]
#                         [--cpus LIST] [--work DIR]
# (the baseline is slow: --baseline-reps 1 runs it in the first round only;
# --baseline-rev takes the baseline from another commit of this repository)
set -euo pipefail

reps=3
baseline_reps=""
levels="1 5 8"
baseline_levels=""
images=1
baseline=1
baseline_rev=337dcd7
work=""
others=1
thread_counts="1"
cpus=""
while [ $# -gt 0 ]; do
    case $1 in
        --reps) reps=$2; shift 2 ;;
        --levels) levels=$2; shift 2 ;;
        --baseline-levels) baseline_levels=$2; shift 2 ;;
        --baseline-reps) baseline_reps=$2; shift 2 ;;
        --baseline-rev) baseline_rev=$2; shift 2 ;;
        --no-images) images=0; shift ;;
        --no-baseline) baseline=0; shift ;;
        --no-others) others=0; shift ;;
        --threads) thread_counts=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
[ -n "$baseline_levels" ] || baseline_levels=$levels
[ -n "$baseline_reps" ] || baseline_reps=$reps

root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$work" ] || work=$(mktemp -d /tmp/vorlix-compare.XXXXXX)
mkdir -p "$work"
work=$(cd "$work" && pwd)
echo "work directory: $work"

# --- tools -------------------------------------------------------------------
need=""
command -v zpaq >/dev/null || need="$need zpaq"
command -v xz >/dev/null || need="$need xz-utils"
command -v zstd >/dev/null || need="$need zstd"
[ "$others" = 1 ] || need=""
if [ -n "$need" ]; then
    echo "installing:$need"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    $sudo apt-get install -y $need >/dev/null
fi

# --- builds ------------------------------------------------------------------
echo "building the release binary"
(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release --target vorlix >/dev/null)
cp "$root/build/release/vorlix" "$work/vorlix"

if [ "$baseline" = 1 ]; then
    echo "building the baseline ($baseline_rev, scalar mixer kernels, no prefetch)"
    if ! git -C "$root" cat-file -e "$baseline_rev^{commit}" 2>/dev/null; then
        echo "no commit $baseline_rev in $root (--baseline-rev names another, --no-baseline skips it)" >&2
        exit 2
    fi
    rm -rf "$work/baseline-src"
    mkdir -p "$work/baseline-src"
    git -C "$root" archive "$baseline_rev" src CMakeLists.txt | tar -x -C "$work/baseline-src"
    # The straightforward build: the mixer always takes the scalar kernels,
    # every prefetch hint compiles to nothing, and (in trees that have them)
    # no block is mapped on huge pages.
    sed -i 's/static const MixerKernels chosen = .*;/static const MixerKernels chosen = kScalarMixerKernels;/' \
        "$work/baseline-src/src/model/primitives/mixer_kernels.cpp"
    grep -q 'chosen = kScalarMixerKernels' "$work/baseline-src/src/model/primitives/mixer_kernels.cpp"
    cat >"$work/no_prefetch.h" <<'END'
inline void vorlix_no_prefetch(const volatile void*, int = 0, int = 0) {}
#define __builtin_prefetch(...) vorlix_no_prefetch(__VA_ARGS__)
END
    cmake -S "$work/baseline-src" -B "$work/baseline-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS=-include $work/no_prefetch.h" \
        -DVORLIX_STRAIGHTFORWARD_BUILD=ON -DBUILD_TESTING=OFF -DVORLIX_BENCH=OFF >/dev/null 2>&1
    cmake --build "$work/baseline-build" --target vorlix >/dev/null
    cp "$work/baseline-build/vorlix" "$work/baseline"
fi

# --- inputs ------------------------------------------------------------------
make_tar() {  # name directory-under-corpus
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf "$work/$1" \
        -C "$root/tests/data/corpus/$(dirname "$2")" "$(basename "$2")"
}
make_tar calgary.tar text/calgary
inputs="calgary.tar"
if [ "$images" = 1 ]; then
    make_tar images.tar image
fi

# --- timing ------------------------------------------------------------------
# on_cpus N COMMAND...: under taskset on the first N processors of --cpus.
on_cpus() {
    local n=$1
    shift
    if [ -z "$cpus" ]; then
        "$@"
        return
    fi
    local list
    list=$(echo "$cpus" | tr ',' '\n' | head -n "$n" | paste -sd, -)
    taskset -c "$list" "$@"
}

# run_timed DIR COMMAND...: runs in DIR, prints the wall-clock seconds.
run_timed() {
    local dir=$1
    shift
    local start end
    start=$(date +%s.%N)
    (cd "$dir" && "$@" >"$work/last.out" 2>&1)
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A times sizes memory
record() { times[$1]="${times[$1]:-} $2"; }

# One round for one input at one level: compress and extract with every tool
# in turn, checking each extraction.
round() {  # input level with-baseline
    local input=$1 level=$2 with_baseline=$3 dir tool t
    local tools="" n
    for n in $thread_counts; do tools="$tools vorlix-t$n"; done
    [ "$others" = 1 ] && tools="$tools zpaq"
    [ "$with_baseline" = 1 ] && tools="$tools baseline"
    for tool in $tools; do
        dir="$work/run-$tool"
        rm -rf "$dir"
        mkdir -p "$dir/x"
        cp -p "$work/$input" "$dir/$input"
        case $tool in
            zpaq)
                t=$(run_timed "$dir" on_cpus 1 zpaq a out.zpaq "$input" -m5 -t1)
                record "$input:$level:zpaq:c" "$t"
                record "$input:zpaq:c" "$t"
                sizes[$input:zpaq]=$(stat -c %s "$dir/out.zpaq")
                t=$(run_timed "$dir/x" on_cpus 1 zpaq x ../out.zpaq -t1)
                record "$input:$level:zpaq:d" "$t"
                record "$input:zpaq:d" "$t"
                ;;
            vorlix-t*)
                n=${tool#vorlix-t}
                t=$(run_timed "$dir" on_cpus "$n" "$work/vorlix" "--threads=$n" "-$level" "$input")
                record "$input:$level:$tool:c" "$t"
                sizes[$input:$level:$tool]=$(stat -c %s "$dir/$input.vorlix")
                memory[$input:$level:$tool]=$(sed -n 's/.*used \([0-9]*\) bytes of memory.*/\1/p' "$work/last.out")
                # Every thread count writes the same archive.
                if [ -f "$work/$input.$level.vorlix" ]; then
                    cmp -s "$dir/$input.vorlix" "$work/$input.$level.vorlix" ||
                        { echo "ARCHIVES DIFFER: $tool -$level $input" >&2; exit 1; }
                else
                    cp "$dir/$input.vorlix" "$work/$input.$level.vorlix"
                fi
                t=$(run_timed "$dir/x" on_cpus 1 "$work/vorlix" "../$input.vorlix" .)
                record "$input:$level:$tool:d" "$t"
                ;;
            *)
                t=$(run_timed "$dir" on_cpus 1 "$work/$tool" "-$level" "$input")
                record "$input:$level:$tool:c" "$t"
                sizes[$input:$level:$tool]=$(stat -c %s "$dir/$input.vorlix")
                memory[$input:$level:$tool]=$(sed -n 's/.*used \([0-9]*\) bytes of memory.*/\1/p' "$work/last.out")
                t=$(run_timed "$dir/x" on_cpus 1 "$work/$tool" "../$input.vorlix" .)
                record "$input:$level:$tool:d" "$t"
                ;;
        esac
        if ! cmp -s "$work/$input" "$dir/x/$input"; then
            echo "ROUND TRIP FAILED: $tool -$level $input" >&2
            exit 1
        fi
    done
}

contains() { case " $1 " in *" $2 "*) return 0 ;; esac; return 1; }

for input in $inputs; do
    for level in $levels; do
        with_baseline=0
        [ "$baseline" = 1 ] && contains "$baseline_levels" "$level" && with_baseline=1
        for ((r = 1; r <= reps; r++)); do
            echo "$input -$level: round $r of $reps"
            round "$input" "$level" "$((with_baseline && r <= baseline_reps))"
        done
    done
done
if [ "$images" = 1 ]; then
    with_baseline=0
    [ "$baseline" = 1 ] && contains "$baseline_levels" 5 && with_baseline=1
    for ((r = 1; r <= reps; r++)); do
        echo "images.tar -5: round $r of $reps"
        round images.tar 5 "$((with_baseline && r <= baseline_reps))"
    done
    inputs="$inputs images.tar"
fi

# --- report ------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.0f", n / 1024 / t }'; }  # KiB/s

echo
echo "Medians of $reps runs ($baseline_reps for the baseline), wall-clock seconds (c = compress, d = extract)"
printf '%-12s %5s %9s %9s %9s %9s %9s %9s %8s %8s %8s %8s %11s %11s\n' input level \
    "vorlix c" "vorlix d" "zpaq c" "zpaq d" "base c" "base d" "v/zpaq c" "v/zpaq d" \
    "base/v c" "base/v d" "vorlix B" "memory"
for input in $inputs; do
    bytes=$(stat -c %s "$work/$input")
    input_levels=$levels
    [ "$input" = images.tar ] && input_levels=5
    for level in $input_levels; do
        first=vorlix-t${thread_counts%% *}
        vc=$(echo "${times[$input:$level:$first:c]}" | median)
        vd=$(echo "${times[$input:$level:$first:d]}" | median)
        zc=0 zd=0
        if [ "$others" = 1 ]; then
            zc=$(echo "${times[$input:$level:zpaq:c]}" | median)
            zd=$(echo "${times[$input:$level:zpaq:d]}" | median)
        fi
        bc_=- bd=- rbc=- rbd=-
        if [ -n "${times[$input:$level:baseline:c]:-}" ]; then
            bc_=$(echo "${times[$input:$level:baseline:c]}" | median)
            bd=$(echo "${times[$input:$level:baseline:d]}" | median)
            rbc=$(ratio "$bc_" "$vc")
            rbd=$(ratio "$bd" "$vd")
        fi
        printf '%-12s %5s %9.2f %9.2f %9.2f %9.2f %9s %9s %8s %8s %8s %8s %11s %11s\n' "$input" "-$level" \
            "$vc" "$vd" "$zc" "$zd" "$bc_" "$bd" "$([ "$others" = 1 ] && ratio "$vc" "$zc" || echo -)" \
            "$([ "$others" = 1 ] && ratio "$vd" "$zd" || echo -)" "$rbc" "$rbd" \
            "${sizes[$input:$level:$first]}" "${memory[$input:$level:$first]}"
        echo "    vorlix -$level: $(rate "$bytes" "$vc") KiB/s compress, $(rate "$bytes" "$vd") KiB/s extract"
        for n in $thread_counts; do
            tc=$(echo "${times[$input:$level:vorlix-t$n:c]}" | median)
            td=$(echo "${times[$input:$level:vorlix-t$n:d]}" | median)
            echo "    --threads=$n: compress $tc s ($(ratio "$vc" "$tc")x of $first), extract $td s," \
                 "all runs c:${times[$input:$level:vorlix-t$n:c]}"
        done
    done
done

[ "$others" = 1 ] || exit 0
echo
echo "Other compressors, one run each (single-threaded), sizes in bytes"
printf '%-12s %-16s %12s %9s %9s\n' input tool size "c s" "d s"
for input in $inputs; do
    dir="$work/run-other"
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -p "$work/$input" "$dir/$input"
    printf '%-12s %-16s %12s %9.2f %9.2f\n' "$input" "zpaq -m5 -t1" "${sizes[$input:zpaq]}" \
        "$(echo "${times[$input:zpaq:c]}" | median)" "$(echo "${times[$input:zpaq:d]}" | median)"
    tc=$(run_timed "$dir" xz -9 -k -T1 "$input")
    td=$(run_timed "$dir" sh -c "xz -dc $input.xz > out.xz.raw")
    printf '%-12s %-16s %12s %9.2f %9.2f\n' "$input" "xz -9" "$(stat -c %s "$dir/$input.xz")" "$tc" "$td"
    tc=$(run_timed "$dir" zstd -19 -q -T1 "$input" -o "$input.zst")
    td=$(run_timed "$dir" sh -c "zstd -dc -q $input.zst > out.zst.raw")
    printf '%-12s %-16s %12s %9.2f %9.2f\n' "$input" "zstd -19" "$(stat -c %s "$dir/$input.zst")" "$tc" "$td"
    cmp -s "$dir/out.xz.raw" "$work/$input" && cmp -s "$dir/out.zst.raw" "$work/$input" ||
        { echo "xz/zstd round trip failed" >&2; exit 1; }
done
