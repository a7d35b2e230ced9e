"""Builds the extension: the library and the measures through the
repository's CMake build (so they get its flags and its list of sources),
then the binding linked against them."""

import os
import subprocess
import sys
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
LIBRARIES = ["hullsmith_measures", "hullsmith"]
# HULLSMITH_SANITIZE=1 (the tests of a sanitized build): the library and the
# module with AddressSanitizer and UndefinedBehaviorSanitizer, whose runtimes
# the Python that imports it must then preload.
SANITIZE = os.environ.get("HULLSMITH_SANITIZE") == "1"
SANITIZER_FLAGS = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all", "-fno-omit-frame-pointer"]


class BuildWithLibrary(build_ext):
    def build_extensions(self):
        cmake_dir = Path(os.environ.get("HULLSMITH_CMAKE_BUILD_DIR") or Path(self.build_temp).resolve() / "cmake")
        archives = cmake_dir / "archives"
        jobs = os.environ.get("HULLSMITH_BUILD_JOBS") or str(os.cpu_count() or 1)
        subprocess.check_call(
            [
                "cmake", "-S", str(ROOT), "-B", str(cmake_dir),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DHULLSMITH_BUILD_CLI=OFF",
                "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
                f"-DCMAKE_ARCHIVE_OUTPUT_DIRECTORY={archives}",
                f"-DHULLSMITH_SANITIZE={'ON' if SANITIZE else 'OFF'}",
            ],
            stdout=sys.stdout,
        )
        subprocess.check_call(
            ["cmake", "--build", str(cmake_dir), "-j", jobs, "--target", "hull", "hullsmith_measures"],
            stdout=sys.stdout,
        )
        for ext in self.extensions:
            ext.extra_objects = [str(archives / f"lib{name}.a") for name in LIBRARIES]
            # A rebuilt library relinks the module even when its own source is unchanged.
            ext.depends = list(ext.depends) + ext.extra_objects
        super().build_extensions()


module = Pybind11Extension(
    "hullsmith._hullsmith",
    ["src/module.cpp"],
    include_dirs=[str(ROOT), str(ROOT / "include")],
    cxx_std=17,
    # The library's own rule for every file that touches its geometry.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra"] + (SANITIZER_FLAGS if SANITIZE else []),
    extra_link_args=SANITIZER_FLAGS if SANITIZE else [],
    libraries=["pthread"],
)

# A build directory given for the library takes setuptools' files too, so
# that the checkout stays clean.
given = os.environ.get("HULLSMITH_CMAKE_BUILD_DIR")
options = {"build": {"build_base": str(Path(given) / "setuptools")}} if given else {}
setup(ext_modules=[module], cmdclass={"build_ext": BuildWithLibrary}, options=options)
