"""Opens the Activity page of the running program as a user would: the status
menu's "Settings…", then the page's sidebar row. Exits non-zero when it
could not. Usage: open-activity-page.py TESTS_MAIN_FOLDER"""

import sys

sys.path.insert(0, sys.argv[1])

from atspi_driving import failures  # noqa: E402
from settings_driving import open_settings, page  # noqa: E402

if open_settings() is not None:
    page("Activity, AI Assistant subpage")
sys.exit(1 if failures else 0)
