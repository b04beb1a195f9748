# Sourced by the Windows stages (ci-mingw.sh, ci-windows.sh) and fuzz.sh: sets the
# array `lcms2` to the configure option that builds Little CMS from the
# release archive beside the clone (../shared/third_party/), as these
# machines cannot reach the upstream repository, or from the one
# ZIZAVAZ_LCMS2_ARCHIVE names; empty when there is no such file (the
# configure step then fetches the upstream repository).
archive=${ZIZAVAZ_LCMS2_ARCHIVE:-../shared/third_party/lcms2-2.19.1.tar.gz}
lcms2=()
if [ -f "$archive" ]; then
  lcms2=(-DZIZAVAZ_LCMS2_ARCHIVE="$(realpath "$archive")")
fi
