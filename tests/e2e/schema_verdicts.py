#!/usr/bin/python3
"""The schema's verdict on menu texts: schema_verdicts.py SCHEMA FILE... prints one
line per file, "valid" or "invalid" and the file; "unreadable" where it is no TOML.
Exits 77 where tomllib or a validator of draft 2020-12 is missing."""
import json
import sys

try:
    import tomllib
    from jsonschema import Draft202012Validator
except ImportError as missing:
    print(f"missing: {missing}", file=sys.stderr)
    sys.exit(77)

with open(sys.argv[1], encoding="utf-8") as schema_file:
    schema = json.load(schema_file)
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
for path in sys.argv[2:]:
    try:
        with open(path, "rb") as text:
            menu = tomllib.load(text)
    except (tomllib.TOMLDecodeError, UnicodeDecodeError):
        print("unreadable", path)
        continue
    print("valid" if validator.is_valid(menu) else "invalid", path)
