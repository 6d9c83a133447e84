"""The option table of src/cli/options.cpp, as the tests of --help, the man page and the
shells' completion read it."""
import re

# {"keyword", reader, traits, GROUP, "values", "words"}
ROW = re.compile(r'\{"([^"]*)",\s*([^,{}]+),\s*([^,{}]*),\s*([A-Z]+),\s*"([^"]*)",\s*"([^"]*)"\}')


def option_rows(source):
    """(keyword, traits, group, values, words) for every option of the table, in its
    order: traits a set of names, group SELECTING, ACTING or COPYING. An alias has no
    values and no words: it shares those of the keyword before it."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    table = text[text.index("option_keywords[] = {"):]
    table = table[:table.index("};")]
    return [(keyword, set(re.findall(r"[A-Z_]+", traits)), group, values, words)
            for keyword, _, traits, group, values, words in ROW.findall(table) if keyword]
