# The libraries the Windows build links, one recipe each, sourced by
# scripts/windows/libraries.sh. This file is part of the cache key: any change
# here builds every library again into a new folder.
#
# `libraries` lists them in build order (a library comes after those it links)
# as NAME:DEBIAN_SOURCE_PACKAGE. Each recipe `build_NAME` runs in the unpacked
# Debian source (its patches applied) and installs into "$prefix", with
#   $host       the MinGW target triplet
#   $cc $cxx    the posix-threads MinGW compilers
#   $toolchain  cmake/mingw-w64.cmake
#   $jobs       parallel jobs for make and cmake --build
# Libraries are shared (DLLs) where their build offers it, so that each keeps its
# own licence notice beside it; libvpx and googletest are static (libvpx's
# configure builds DLLs for no Windows target, and the tests link gtest in).

libraries=(
  sdl2:libsdl2
  mpg123:mpg123
  jpeg:libjpeg-turbo
  png:libpng1.6
  x264:x264
  opus:opus
  vpx:libvpx
  svtav1:svt-av1
  ffmpeg:ffmpeg
  gtest:googletest
)

# A CMake project built in Release through the toolchain file, into the prefix.
cmake_recipe() {
  cmake -S . -B _build -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDRIFTGLOW_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build _build -j"$jobs"
  cmake --install _build
}

# An autotools project: only the library, as a DLL.
autotools_recipe() {
  ./configure --host="$host" --prefix="$prefix" CC="$cc" CXX="$cxx" --enable-shared --disable-static "$@"
  make -j"$jobs"
  make install
}

build_sdl2() {
  cmake_recipe -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
}

build_mpg123() {
  # Only the decoding library: its source also makes libout123, libsyn123 and the
  # player, which the program does not use. Naming the one library in automake's
  # lists builds and installs it alone.
  ./configure --host="$host" --prefix="$prefix" CC="$cc" --enable-shared --disable-static \
    --enable-modules=no --with-audio=dummy
  local only=(lib_LTLIBRARIES=src/libmpg123/libmpg123.la nodist_include_HEADERS=src/libmpg123/mpg123.h
    include_HEADERS=src/libmpg123/fmt123.h pkgconfig_DATA=libmpg123.pc)
  make -j"$jobs" "${only[@]}" src/libmpg123/libmpg123.la
  make "${only[@]}" install-libLTLIBRARIES install-nodist_includeHEADERS install-includeHEADERS install-pkgconfigDATA
}

build_jpeg() {
  # SIMD through nasm, as in Debian's own build; the program uses the libjpeg API only.
  cmake_recipe -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_SIMD=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
}

build_png() {
  # zlib is the toolchain's (libz-mingw-w64-dev), found through the toolchain file's root.
  cmake_recipe -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_x264() {
  # 8-bit only (the exports write yuv420p), Windows threads inside, no command-line encoder.
  CC="$cc" ./configure --host="$host" --cross-prefix="$host-" --prefix="$prefix" \
    --enable-shared --disable-cli --enable-strip --disable-opencl --bit-depth=8
  make -j"$jobs"
  make install
}

build_opus() {
  # Its configure turns on the stack protector and _FORTIFY_SOURCE, which with MinGW
  # need libssp-0.dll at link and run time; a _FORTIFY_SOURCE already set is kept.
  autotools_recipe --disable-doc --disable-extra-programs --disable-stack-protector CFLAGS="-O2 -D_FORTIFY_SOURCE=0"
}

build_vpx() {
  # VP9 encoding only: the exports write VP9, FFmpeg's own decoder reads it back.
  CROSS="$host-" CC="$cc" CXX="$cxx" ./configure --target=x86_64-win64-gcc --prefix="$prefix" \
    --enable-static --disable-shared --disable-vp8 --disable-vp9-decoder \
    --disable-examples --disable-tools --disable-docs --disable-unit-tests
  make -j"$jobs"
  make install
}

build_svtav1() {
  # The encoder library only (the program's AV1 exports go through libsvtav1).
  cmake_recipe -DBUILD_SHARED_LIBS=ON -DBUILD_APPS=OFF -DBUILD_DEC=OFF -DBUILD_TESTING=OFF -DEXCLUDE_HASH=ON
}

build_ffmpeg() {
  # Exactly what the exports, the join and the probe use: --disable-everything,
  # then the encoders, the decoders that read the pieces back, the three
  # containers, the file protocol and the bit-stream filters the muxers insert.
  # Nothing is detected from the build machine; threads are Windows' own. GPL
  # because of x264.
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" ./configure --prefix="$prefix" \
    --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix="$host-" \
    --cc="$cc" --cxx="$cxx" --pkg-config=pkg-config \
    --enable-shared --disable-static --enable-gpl \
    --disable-programs --disable-doc --disable-network --disable-debug \
    --disable-autodetect --enable-w32threads \
    --disable-avdevice --disable-avfilter --disable-postproc \
    --disable-everything \
    --enable-libx264 --enable-libopus --enable-libvpx --enable-libsvtav1 \
    --enable-encoder=libx264,aac,ffv1,flac,libopus,libvpx_vp9,libsvtav1 \
    --enable-decoder=h264,aac,ffv1,flac,opus,vp9 \
    --enable-parser=h264,aac,flac,opus,vp9,av1 \
    --enable-muxer=mp4,mov,matroska,webm \
    --enable-demuxer=mov,matroska \
    --enable-protocol=file \
    --enable-bsf=aac_adtstoasc,h264_mp4toannexb,extract_extradata,vp9_superframe,av1_metadata
  make -j"$jobs"
  make install
}

build_gtest() {
  # Static: each test executable carries it. Threads through winpthreads, as the program's.
  cmake_recipe -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
}
