#!/usr/bin/python3
# Reads a Prometheus text exposition on standard input with the Prometheus
# project's own parser (Debian's python3-prometheus-client) and prints one
# sample a line, "name{label=value,...} value" with the labels sorted, then
# "family NAME TYPE" for each family. A malformed exposition makes the
# parser raise, and this exits non-zero.
import sys

from prometheus_client.parser import text_string_to_metric_families

for family in text_string_to_metric_families(sys.stdin.read()):
    print("family", family.name, family.type)
    for sample in family.samples:
        labels = ",".join(f"{k}={v}" for k, v in sorted(sample.labels.items()))
        print(f"{sample.name}{{{labels}}} {sample.value!r}")
