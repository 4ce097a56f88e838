# shellcheck shell=sh
# fuzz-targets.sh - the fuzz targets, one a folder of tests/fuzz/corpus (the
# folder holds its seeds; build/<preset>/tests/fuzz/fuzz_<name> is its
# program). Sourced (sh) from the top of the tree.
#
#   fuzz_targets      prints the targets' names, one a line

fuzz_targets() {
    for _fuzz_corpus in tests/fuzz/corpus/*/; do
        [ -d "$_fuzz_corpus" ] || continue
        basename "$_fuzz_corpus"
    done
}
