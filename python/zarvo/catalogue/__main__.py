"""python3 -m zarvo.catalogue: the zarvo-catalogue command."""

import sys

from .cli import main

sys.exit(main())
