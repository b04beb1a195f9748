# Sourced by the scripts that build Little CMS 2.19.1 from source
# (ci-mingw32.sh, ci-windows.sh, fuzz.sh): sets the array lcms2 to the
# CMake arguments naming the release archive, $ZIZAVAZ_LCMS2_ARCHIVE or the
# one beside the clone (../shared/third_party/), as these machines cannot
# reach the upstream repository. Empty when there is no archive: the build
# then fetches lcms2 from its upstream repository, which is said on stderr.
lcms2_archive=${ZIZAVAZ_LCMS2_ARCHIVE:-../shared/third_party/lcms2-2.19.1.tar.gz}
lcms2=()
if [ -f "$lcms2_archive" ]; then
  lcms2=(-DZIZAVAZ_LCMS2_ARCHIVE="$(realpath "$lcms2_archive")")
else
  echo "$(basename "$0"): no $lcms2_archive; fetching lcms2 from its upstream repository" >&2
fi
