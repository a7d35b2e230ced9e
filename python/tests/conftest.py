import os
import subprocess
import tempfile
from pathlib import Path

import numpy as np
import pytest


class Library:
    """The C++ library's answer to one request, through a small dump program."""

    def __init__(self, program: str):
        self.program = program

    def build(self, points, flags, merge_epsilon, skin_width, max_vertices):
        with tempfile.TemporaryDirectory() as tmp:
            src, out = Path(tmp) / "points", Path(tmp) / "hull"
            np.ascontiguousarray(points, dtype=np.float64).tofile(src)
            code = subprocess.run(
                [self.program, str(src), str(out), str(flags), repr(float(merge_epsilon)), repr(float(skin_width)),
                 str(max_vertices)]
            ).returncode
            if code == 1:
                return None
            assert code == 0, f"hull_request_dump failed with {code}"
            raw = out.read_bytes()
        m, k = np.frombuffer(raw[:8], dtype=np.uint32)
        at = 8
        vertices = raw[at:at + 24 * m]
        at += 24 * m
        faces = raw[at:at + 12 * k]
        at += 12 * k
        indices = raw[at:at + 4 * m]
        return vertices, faces, indices


@pytest.fixture(scope="session")
def library():
    program = os.environ.get("HULLSMITH_REQUEST_DUMP")
    if not program:
        pytest.skip("HULLSMITH_REQUEST_DUMP names no dump program (scripts/test.sh sets it)")
    return Library(program)
