"""The failure of a run, and an error said in one line."""


class Failure(Exception):
    """A failure of the run itself, said in one line."""


def one_line(error):
    text = " ".join(str(error).split())
    return "%s: %s" % (type(error).__name__, text) if text else type(error).__name__
