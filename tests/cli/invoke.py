"""Runs pixmoor-invoke and splits what it prints, for the command-line tests."""

import json
import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field

INVOKE = os.environ.get("PIXMOOR_INVOKE", "build/pixmoor-invoke")
FIXTURES = os.environ.get("PIXMOOR_FIXTURE_DIR", "build/tests/fixtures")


@dataclass
class Answer:
    status: int
    log_lines: list = field(default_factory=list)  # stdout, one entry per line, prefix kept
    events: list = field(default_factory=list)  # (name, payload) per event line, in order
    result: object = None
    error: str = None
    stderr: str = ""
    peak_rss_mib: float = 0.0  # the program's largest resident set, from the kernel's accounting


def invoke(command, args=None, stdin=None, timeout=300, program=None):
    """Runs one command through pixmoor-invoke, or through `program` built like it."""
    argv = [program or INVOKE, command]
    if args is not None:
        argv.append(args if isinstance(args, str) else json.dumps(args))
    # Through files, so that the program can be reaped with wait4 and its own peak memory read.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                stdout=out, stderr=err)
        if stdin is not None:
            proc.stdin.write(stdin)
            proc.stdin.close()
        _pid, status, usage = _wait(proc, timeout)
        out.seek(0)
        err.seek(0)
        stdout_bytes, stderr_bytes = out.read(), err.read()
    returncode = os.waitstatus_to_exitcode(status)
    answer = Answer(returncode, stderr=stderr_bytes.decode("utf-8", "replace"), peak_rss_mib=usage.ru_maxrss / 1024)
    answer.log_lines = stdout_bytes.decode("utf-8").splitlines()
    if returncode == 2:
        return answer
    lines = answer.stderr.splitlines()
    for line in lines[:-1]:
        item = json.loads(line)
        answer.events.append((item["event"], item["payload"]))
    final = json.loads(lines[-1])
    if "result" in final:
        answer.result = final["result"]
    else:
        answer.error = final["error"]
    return answer


def _wait(proc, timeout):
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return pid, status, usage
        if time.monotonic() > deadline:
            proc.kill()
            os.wait4(proc.pid, 0)
            raise subprocess.TimeoutExpired(proc.args, timeout)
        time.sleep(0.01)


def resize_request(files, sizes=(800,), **overrides):
    """A complete request as the page sends it, with any field replaced. The batch benchmark
    (bench/peers/jobs.py) sends it too."""
    request = {
        "files": list(files),
        "sizes": list(sizes),
        "output_format": "jpeg",
        "quality_mode": "quality",
        "quality": 85,
        "target_kb": 500,
        "jpeg_opts": {"progressive": True, "chroma_subsampling": "4:2:2"},
        "png_opts": {"compression": 6},
        "webp_opts": {"lossless": False},
        "avif_opts": {"speed": 10},
        "resample": "lanczos3",
        "keep_metadata": "all",
        "heic_skipped": 0,
        "format_only": False,
    }
    request.update(overrides)
    return request


def resize(files, sizes=(800,), **overrides):
    return invoke("resize_images", {"req": resize_request(files, sizes, **overrides)})


def run_batch(req, timeout=240):
    """Runs resize_images on a whole request, which must be answered with null; returns the
    payload of its one completion event."""
    answer = invoke("resize_images", {"req": req}, timeout=timeout)
    assert answer.status == 0 and answer.result is None, answer.stderr
    complete = [payload for name, payload in answer.events if name == "resize://complete"]
    assert len(complete) == 1, answer.events
    return complete[0]


class TempCopy:
    """A temporary folder holding copies of fixture files, removed afterwards."""

    def __init__(self, *names):
        self.names = names

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="pixmoor-cli-")
        for name in self.names:
            shutil.copy(os.path.join(FIXTURES, name), self.dir)
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


def all_files(folder):
    found = []
    for root, _dirs, files in os.walk(folder):
        found.extend(os.path.relpath(os.path.join(root, f), folder) for f in files)
    return sorted(found)
