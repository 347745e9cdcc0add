"""Standard error of a run: messages, each on a line of its own, and on a
terminal a status line kept up to date in place (what the run is doing,
then the progress of the parts)."""

import sys

PROGRAM = "zarvo-catalogue"


def plural(count, word, words=None):
    """"1 file", "2 files": the count with its word in the right number."""
    return "%d %s" % (count, word if count == 1 else (words or word + "s"))


def duration(seconds):
    """A time left, in the largest unit that keeps it short."""
    seconds = max(0, round(seconds))
    if seconds < 60:
        return "%d s" % seconds
    if seconds < 3600:
        return "%d min %02d s" % divmod(seconds, 60)
    hours, rest = divmod(seconds, 3600)
    return "%d h %02d min" % (hours, rest // 60)


class Console:
    """Writes the run's lines to `stream`. A status line is shown only on a
    terminal, rewritten in place (\\r, then the rest of the old line
    erased); a message that follows it starts on a line of its own."""

    def __init__(self, stream=None):
        self.stream = stream
        self.open = False  # a status line is on the screen, without its line break

    @property
    def out(self):
        return self.stream if self.stream is not None else sys.stderr

    @property
    def terminal(self):
        isatty = getattr(self.out, "isatty", None)
        return bool(isatty and isatty())

    def status(self, text):
        if not self.terminal:
            return
        self.out.write("\r%s: %s\x1b[K" % (PROGRAM, text))
        self.out.flush()
        self.open = True

    def end_status(self):
        """Keeps the status line on the screen, and goes to the next line."""
        if self.open:
            self.out.write("\n")
            self.out.flush()
            self.open = False

    def say(self, text):
        self.end_status()
        self.out.write("%s: %s\n" % (PROGRAM, text))
        self.out.flush()


console = Console()  # the run's standard error
