#!/bin/sh
# Side-by-side run of two builds of pvlcli over the fixtures, to check that a
# restructuring changed no behaviour (outputs, exit codes, texts, logs).
#   scripts/compare-pvlcli.sh OLD_BIN_DIR NEW_BIN_DIR [FIXTURE_DIR...] [-j N] [--keep] [--only RE] [--skip RE]
# Exit 0: no difference; 1: differences (summary and the first ones in full).
# The work is in scripts/compare_pvlcli.py; its head tells what is compared.
exec python3 "$(dirname "$0")/compare_pvlcli.py" "$@"
