#!/usr/bin/python3
"""Prints what a screen reader finds in the radio, one accessible object a line:
role, name, description and value, separated by " | ", over AT-SPI (the
accessibility bus the test started).

  atspi_tree.py APPLICATION_NAME
"""
import sys

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    try:
        value = node.queryValue().currentValue
    except NotImplementedError:
        value = ""
    print(" | ".join([node.getRoleName(), node.name or "", node.description or "", str(value)]))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == sys.argv[1]:
            walk(app)
            return 0
    print("no application named " + sys.argv[1], file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
