"""zizavaz beside PIL.ImageCms: the same images through the same profiles, on one thread and on several.

    ZIZAVAZ_LIBRARY=build/host/lib/libzizavaz.so.1 python3 python/bench/bench_imagecms.py [--quick]

Each library converts the same RGB images into CMYK (sRGB into the bundled
default_cmyk.icc, perceptual) with one transform made beforehand, first on
one Python thread, then on several sharing that transform. The outputs are
checked to be the same bytes; the lines give each run's megapixels a second
and zizavaz's ratio to ImageCms at the same thread count. davadur also splits
one large bitmap over its own worker threads ($ZIZAVAZ_THREADS, 1 to 8);
--zizavaz-threads sets that for the run. --quick is CI's: small images, a few
seconds at most, figures not judged.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable, List

import numpy as np
from PIL import Image, ImageCms

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import zizavaz  # noqa: E402

CMYK_PROFILE = "/usr/share/color/icc/ghostscript/default_cmyk.icc"


def images(count: int, size: int) -> List[Image.Image]:
    rng = np.random.default_rng(7)
    return [Image.fromarray(rng.integers(0, 256, (size, size, 3), dtype=np.uint8)) for _ in range(count)]


def timed(convert: Callable[[Image.Image], Image.Image], batch: List[Image.Image], threads: int, rounds: int):
    best = float("inf")
    outputs: List[bytes] = []
    for _ in range(rounds):
        start = time.perf_counter()
        if threads == 1:
            results = [convert(image) for image in batch]
        else:
            with ThreadPoolExecutor(threads) as pool:
                results = list(pool.map(convert, batch))
        best = min(best, time.perf_counter() - start)
        outputs = [r.tobytes() for r in results]
    return best, outputs


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="small images, one round (CI)")
    threads = min(8, os.cpu_count() or 1)
    parser.add_argument("--threads", type=int, default=threads, help="the threads of the second run")
    parser.add_argument("--zizavaz-threads", type=int, help="davadur's own worker threads ($ZIZAVAZ_THREADS)")
    args = parser.parse_args()
    if args.zizavaz_threads:
        os.environ["ZIZAVAZ_THREADS"] = str(args.zizavaz_threads)
    count, size, rounds = (8, 256, 1) if args.quick else (32, 1024, 3)
    batch = images(count, size)
    megapixels = count * size * size / 1e6

    source = ImageCms.createProfile("sRGB")
    pillow = ImageCms.buildTransform(source, CMYK_PROFILE, "RGB", "CMYK")
    ours = zizavaz.Transform(None, CMYK_PROFILE)  # the built-in sRGB, as createProfile's

    davadur = os.environ.get("ZIZAVAZ_THREADS", "unset")
    print(f"{count} images of {size}x{size} RGB into CMYK; ZIZAVAZ_THREADS={davadur}")
    print(f"{'library':<9} {'threads':>7} {'seconds':>9} {'MP/s':>8} {'ratio':>6}")
    for threads in sorted({1, args.threads}):
        reference, expected = timed(lambda im: ImageCms.applyTransform(im, pillow), batch, threads, rounds)
        seconds, got = timed(ours.apply, batch, threads, rounds)
        if got != expected:
            print("bench_imagecms: zizavaz's output differs from ImageCms's", file=sys.stderr)
            return 1
        print(f"{'ImageCms':<9} {threads:>7} {reference:>9.3f} {megapixels / reference:>8.1f} {1.0:>6.2f}")
        print(f"{'zizavaz':<9} {threads:>7} {seconds:>9.3f} {megapixels / seconds:>8.1f} {reference / seconds:>6.2f}")
    print("outputs identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
