"""The package's own documentation: its examples run, and help() names what a user calls."""

from __future__ import annotations

import doctest
import pydoc

import pytest

import zizavaz
from zizavaz import _profile, _transform


@pytest.mark.parametrize("module", [zizavaz, _profile, _transform])
def test_examples_in_the_docstrings_hold(module):
    failed, tried = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert failed == 0


def test_help_shows_the_public_names():
    text = pydoc.render_doc(zizavaz, renderer=pydoc.plaintext)
    for name in zizavaz.__all__:
        assert name in text
    for obj in (zizavaz.Profile, zizavaz.Transform, zizavaz.convert, zizavaz.Transform.apply,
                zizavaz.Transform.translate, zizavaz.Transform.check, zizavaz.Profile.from_bytes):
        assert obj.__doc__
