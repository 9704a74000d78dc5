#!/usr/bin/env python3
"""The layer check fails on an upward include and passes without it."""
import pathlib
import subprocess
import sys
import tempfile

check = sys.argv[1]
cases = [
    # (file, include, caught)
    ("station/Thing.h", '#include "app/QuorvelDlg.h"', True),
    ("platform/Thing.cpp", '#include "station/Vocabulary.h"', True),
    ("codecs/Thing.cpp", '#include "servers/Listener.h"', True),
    ("servers/Thing.cpp", '#include "modems/afsk/Worker.h"', False),
    ("scheduler/Thing.cpp", '#include "resources/ResourceIds.h"', False),
    ("resources/Thing.cpp", '#  include <platform/Clock.h>', True),
]
failed = False
for file, include, caught in cases:
    with tempfile.TemporaryDirectory() as root:
        path = pathlib.Path(root) / file
        path.parent.mkdir(parents=True)
        path.write_text(include + "\n")
        result = subprocess.run([sys.executable, check, root], capture_output=True, text=True)
        if (result.returncode != 0) != caught:
            print(f"{file} with {include}: expected {'a failure' if caught else 'a pass'}, got\n{result.stdout}")
            failed = True
sys.exit(1 if failed else 0)
