# A stand-in for the report script: succeeds when its folder (the project root) holds report_ok.
import os
import sys

sys.exit(0 if os.path.exists("report_ok") else 1)
