"""The module explains itself: help(vek) reads as a manual page, every public call has its
docstring, and the stub vek.pyi names exactly what the module holds."""
import ast
import os
import pydoc

import vek
from conftest import SOURCE_DIR


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_help_reads_as_a_manual_page():
    page = pydoc.render_doc(vek, renderer=pydoc.plaintext)
    for section in ("SYNOPSIS", "PICTURES", "ERRORS", "THREADS", "SEE ALSO"):
        assert f"\n    {section}\n" in page, section


def test_every_public_call_has_its_docstring():
    for name in public(dir(vek)):
        thing = getattr(vek, name)
        if isinstance(thing, type(vek)):
            continue
        assert (thing.__doc__ or "").strip(), name
    for cls in (vek.File, vek.Batch):
        for name in public(vars(cls)):
            assert (getattr(cls, name).__doc__ or "").strip(), f"{cls.__name__}.{name}"


def test_the_stub_names_what_the_module_holds():
    with open(os.path.join(SOURCE_DIR, "python", "vek.pyi")) as stub:
        tree = ast.parse(stub.read())
    declared = {node.name for node in tree.body
                if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert declared == public(dir(vek))
    for cls in (vek.File, vek.Batch):
        body = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == cls.__name__)
        stubbed = {n.name for n in body.body if isinstance(n, ast.FunctionDef)}
        assert public(vars(cls)) <= stubbed, cls.__name__
