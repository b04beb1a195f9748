"""One transform shared by threads gives each thread the result it gives alone."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor

import numpy as np

import zizavaz
from conftest import CMYK, SRGB, noise


def test_threads_share_a_transform():
    transform = zizavaz.Transform(SRGB, CMYK, proof=None, bpc=True)
    images = [noise("RGB", 128, seed) for seed in range(16)]
    colors = [np.asarray(image, np.uint16).reshape(-1, 3) * 257 for image in images]
    alone = [(transform.apply(i).tobytes(), transform.translate(c).tobytes(), transform.check(c).tobytes())
             for i, c in zip(images, colors)]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda ic: (transform.apply(ic[0]).tobytes(), transform.translate(ic[1]).tobytes(),
                                             transform.check(ic[1]).tobytes()), zip(images, colors)))
    assert together == alone


def test_embedded_profiles_from_threads_make_one_source_each():
    transform = zizavaz.Transform(None, CMYK)
    image = noise("RGB")
    image.info["icc_profile"] = open(SRGB, "rb").read()
    with ThreadPoolExecutor(8) as pool:
        results = set(pool.map(lambda _: transform.apply(image).tobytes(), range(32)))
    assert results == {zizavaz.Transform(SRGB, CMYK).apply(image).tobytes()}
    assert len(transform._embedded) == 1
