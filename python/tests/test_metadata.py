"""The installed package's metadata names its licence and carries its text
(the package as pip installs it; a build tree's module has no metadata)."""

from importlib import metadata

import pytest


def installed():
    try:
        return metadata.distribution("zarvo")
    except metadata.PackageNotFoundError:
        pytest.skip("zarvo is not installed with its metadata here (a build tree's module)")


def test_the_licence_is_mit_and_its_text_is_installed():
    distribution = installed()
    assert distribution.metadata["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in distribution.metadata.get_all("Classifier")
    licences = [f for f in distribution.files if f.name == "LICENSE"]
    assert licences, "LICENSE is not among the installed files"
    text = licences[0].read_text(encoding="utf-8")
    assert text.startswith("MIT License")
    assert "Copyright (c) 2026 The Zarvo developers" in text
