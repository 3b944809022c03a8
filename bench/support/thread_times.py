"""Prints, for each thread of the processes named by id, one line: "process/thread name
time-on-processor-ns switches process-name" (the scheduler's own count in schedstat, finer than
the ticks in stat; names with spaces joined by "_"). A thread or process that ends meanwhile is
left out. One process reads them all: a loaded machine takes its time to start each helper."""
import os
import sys


def read(path):
    with open(path) as f:
        return f.read()


for pid in sys.argv[1:]:
    try:
        process = read(f"/proc/{pid}/comm").strip().replace(" ", "_")
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        continue
    for tid in threads:
        at = f"/proc/{pid}/task/{tid}"
        try:
            name = read(f"{at}/comm").strip().replace(" ", "_")
            ns = read(f"{at}/schedstat").split()[0]
            switches = sum(int(line.split()[1]) for line in read(f"{at}/status").splitlines()
                           if "ctxt_switches" in line)
        except OSError:
            continue
        print(f"{pid}/{tid} {name} {ns} {switches} {process}")
