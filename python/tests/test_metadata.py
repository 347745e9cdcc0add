"""The installed package's metadata names its licence and carries its text."""

from importlib import metadata


def test_the_licence_is_mit_and_its_text_is_installed():
    meta = metadata.metadata("zarvo")
    assert meta["License"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in meta.get_all("Classifier")
    licences = [f for f in metadata.files("zarvo") if f.name == "LICENSE"]
    assert licences, "LICENSE is not among the installed files"
    text = licences[0].read_text(encoding="utf-8")
    assert text.startswith("MIT License")
    assert "Copyright (c) 2026 The Zarvo developers" in text
