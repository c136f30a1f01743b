"""Writing made font faces: each lands whole or not at all, readable by everyone."""

import os
import tempfile


def save_font(font, out_path, prefix, suffix):
    folder = os.path.dirname(out_path)
    handle, temp = tempfile.mkstemp(prefix=prefix, suffix=suffix, dir=folder)
    os.close(handle)
    try:
        font.save(temp)
        os.chmod(temp, 0o644)
        os.replace(temp, out_path)
    except BaseException:
        os.unlink(temp)
        raise
