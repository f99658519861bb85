"""The values of a scenario's variables: how the engine reads references,
conditions and statements (as script/vars.cpp does), and the values the
story brings to each loop, from which the author's checker tells the loops
the engine's loop watch ends (standard library only). script_check imports
it, never the other way round.

  condition_value(word, values, r18)  whether a condition holds
  condition_verdict(word)             True or False when it always has that
                                      value, else None
  statements_run(word, values, draw)  runs a statement list on values
  (values: {variable number: value}, 0 for any other; r18: whether the R18
  archive exists; draw(low, high): what rand(low,high) draws)

The loop search (ValueSearch) follows the story of script_check's walk with
one value per variable of VALUE_SLOTS. Each tag it steps on is read once per
check into what it does to the values and, for a condition, the slots each
part reads and a test of them, and the search steps over that form.
"""

import collections
import functools
import itertools
import operator
import re

import script_data

LIST_PARTS = 16  # the engine reads no further part of a condition or statement list
ASSIGNMENTS = (b"=", b"+=", b"-=", b"++", b"--")
VARIABLE_RANGE = (-128, 127)  # what a variable holds (a signed byte)
PART_ROOM = 127  # the bytes one operand, operator or target keeps; the engine drops the rest
# The commands that test a condition, and the position of its argument.
CONDITIONS = {"if": 0, "elseif": 0, "jump": 2}


def atoi(text):
    """The integer at the start of text as the engine reads it: a sign and
    ASCII digits, 0 when there are none, held to 32 bits."""
    m = re.match(rb"[+-]?[0-9]+", text)
    return max(-(1 << 31), min((1 << 31) - 1, int(m.group(0)))) if m else 0


def variable(text):
    """The variable the engine reads at the start of text, or None: a '['
    and a number that begins with 0, 1 or 2 and names 0 to 23 or 2000 to
    2023 ([05] and [0005] are variable 5; [5] is none)."""
    if text[:1] != b"[" or text[1:2] not in (b"0", b"1", b"2"):
        return None
    n = atoi(text[1:])
    return n if n < 24 or 2000 <= n < 2024 else None


def chars(text):
    """The characters of text as the engine steps through them."""
    i = 0
    while i < len(text):
        n = script_data.char_len(text, i)
        yield text[i:i + n]
        i += n


class _Part:
    """One operand, operator or target as the engine keeps it: bytes beyond
    its room are dropped, and every later one with them."""

    def __init__(self):
        self.text, self.given, self.full = b"", False, False

    def put(self, ch):
        self.given = True
        if self.full or len(self.text) + len(ch) > PART_ROOM:
            self.full = True
        else:
            self.text += ch


def split_comparison(part):
    """(left operand, operator, right operand) as the engine splits one
    comparison: every one of '<=>!' goes to the operator, the other
    characters before the first of them to the left operand, the rest to
    the right one."""
    left, op, right = _Part(), _Part(), _Part()
    for ch in chars(part):
        (op if ch in (b"<", b"=", b">", b"!") else right if op.given else left).put(ch)
    return left.text, op.text, right.text


# The values the loop search follows the story with: one per variable of
# VALUE_SLOTS (the R18 archive last), a number where every way there brings
# the same one, None where it is not known. A story starts with the game
# variables at 0 (New game, and a scene of the special menu), the system
# variables and the archive unknown; the option screen sets PLAYER_SET while
# the story waits. The readers below read these slots.
VALUE_SLOTS = script_data.SYSTEM_VARIABLES + script_data.GAME_VARIABLES + ("R18",)
_SLOT = {var: k for k, var in enumerate(VALUE_SLOTS)}
_R18 = _SLOT["R18"]
_START = tuple(0 if var in script_data.GAME_VARIABLES else None for var in VALUE_SLOTS)
PLAYER_SET = (18,)


def _slots(values, r18=False):
    """The slots of {variable number: value} (0 for any other) and the archive."""
    return tuple(values.get(var, 0) for var in VALUE_SLOTS[:_R18]) + (1 if r18 else 0,)


def _reference(text):
    """What the engine reads of the reference at the start of text, as a
    function of the slots (a reference to no variable reads 0)."""
    n = variable(text)
    if n is None:
        return lambda v: 0
    k = _SLOT[n]
    return lambda v: v[k]


def _operand(text, left):
    """An operand of a comparison: (the slot it reads, or None for a
    number), or (None, the number). Left of the operator R18 reads the
    archive; a sum of references is ("sum", [its slots or None])."""
    if left and b"]+[" in text:
        return "sum", [variable(text[j:]) for j in range(len(text)) if text[j:j + 1] == b"["]
    if b"[" in text:
        n = variable(text)
        return (_SLOT[n], None) if n is not None else (None, 0)
    if left and text == b"R18":
        return _R18, None
    return None, {b"true": 1, b"false": 0}.get(text, atoi(text)) if not left else atoi(text)


@functools.lru_cache(maxsize=None)
def _part_test(part):
    """The value of one comparison as a function of the slots."""
    left, op, right = split_comparison(part)
    (a, m), (b, n) = _operand(left, True), _operand(right, False)
    if a == "sum":
        slots = [_SLOT[var] for var in m if var is not None]
        a, m = None, None
        total = lambda v: sum(v[k] for k in slots)  # noqa: E731
    else:
        total = None
    if not op:
        return (lambda v: total(v) != 0) if total else (lambda v: v[a] != 0) if a is not None else (lambda v: m != 0)
    if not left:
        return (lambda v: v[b] == 0) if b is not None else (lambda v: n == 0)
    compare = {b"==": operator.eq, b"=": operator.eq, b"!=": operator.ne, b">=": operator.ge, b"<=": operator.le,
               b">": operator.gt, b"<": operator.lt}.get(op)
    if compare is None:
        return lambda v: False
    if total:
        return (lambda v: compare(total(v), v[b])) if b is not None else (lambda v: compare(total(v), n))
    if a is not None:
        return (lambda v: compare(v[a], v[b])) if b is not None else (lambda v: compare(v[a], n))
    return (lambda v: compare(m, v[b])) if b is not None else (lambda v: compare(m, n))


def part_value(part, values, r18):
    """The value of one comparison as the engine takes it. An empty left
    side tests whether the right side is 0."""
    return _part_test(part)(_slots(values, r18))


def inputs(part):
    """What one comparison reads, as the engine reads it: the variable
    numbers, and "R18" for the archive. An empty left side reads the right
    alone, a comparison without operator the left alone."""
    left, op, right = split_comparison(part)
    sides = [left] if not op else [right] if not left else [left, right]
    out = set()
    for side in sides:
        if side is left and b"]+[" in left:
            out |= {variable(left[j:]) for j in range(len(left)) if left[j:j + 1] == b"["} - {None}
        elif b"[" in side:
            out |= {variable(side)} - {None}
        elif side is left and left == b"R18":
            out.add("R18")
    return out


def squeezed(word):
    """A condition or statement list as the engine walks it: its enclosing
    quotes taken off, then every space and double quote dropped."""
    out = b""
    for ch in chars(script_data.unquoted(word)):
        if ch not in (b" ", b'"'):
            out += ch
    return out


def condition_parts(word):
    """(parts, whether any part decides (||) or every one (&&), whether
    parts after the last one read are dropped) as the engine cuts a
    condition: at && and ||, at most LIST_PARTS parts, joined by the last
    separator read."""
    text = squeezed(word)
    parts, start, i, any_part = [], 0, 0, False
    while i < len(text) and len(parts) < LIST_PARTS:
        if text[i:i + 2] in (b"&&", b"||"):
            any_part = text[i:i + 1] == b"|"
            parts.append(text[start:i])
            i = start = i + 2
            continue
        i += script_data.char_len(text, i)
    dropped = len(parts) == LIST_PARTS
    if not dropped:
        parts.append(text[start:])
    return parts, any_part, dropped and start < len(text)


@functools.lru_cache(maxsize=None)
def _condition_test(word):
    """(whether any part decides, ((the slots a part reads, its test), ...))
    of a condition, read once."""
    parts, any_part, _ = condition_parts(word)
    return any_part, tuple((tuple(_SLOT[var] for var in inputs(part)), _part_test(part)) for part in parts)


def condition_value(word, values, r18=False):
    """Whether a condition holds, as the engine takes it: an empty one
    holds, and the parts are taken in turn until one decides."""
    if not script_data.unquoted(word):
        return True
    any_part, parts = _condition_test(word)
    v = _slots(values, r18)
    for _, test in parts:
        if test(v) == any_part:
            return any_part
    return not any_part


@functools.lru_cache(maxsize=None)
def part_constant(part):
    """The value one comparison always has, or None when what it reads can
    change it: one that reads nothing, or one variable (or the archive)
    that takes none of its values (a variable holds a signed byte)."""
    read = inputs(part)
    if not read:
        return part_value(part, {}, False)
    if len(read) > 1:
        return None
    which = next(iter(read))
    seen = {part_value(part, {}, r18) for r18 in (False, True)} if which == "R18" else \
        {part_value(part, {which: v}, False) for v in range(VARIABLE_RANGE[0], VARIABLE_RANGE[1] + 1)}
    return seen.pop() if len(seen) == 1 else None


@functools.lru_cache(maxsize=None)
def condition_verdict(word):
    """True or False when a condition always has that value as the engine
    reads it, else None."""
    if not script_data.unquoted(word):
        return True
    parts, any_part, _ = condition_parts(word)
    fixed = [part_constant(part) for part in parts]
    if any_part in fixed:
        return any_part
    return (not any_part) if all(v is not None for v in fixed) else None


def split_statement(text):
    """(target, operator, expression) as the engine splits one statement:
    '+', '-' and '=' make the operator until it is one of the five
    assignments, the rest is the expression."""
    target, op, expr, state = _Part(), _Part(), _Part(), 0
    for ch in chars(text):
        if state == 0 and ch in (b"+", b"-", b"="):
            state = 1
        if state == 1 and (ch not in (b"+", b"-", b"=") or op.text in ASSIGNMENTS):
            state = 2
        (target, op, expr)[state].put(ch)
    return target.text, op.text, expr.text


def statement_list(word):
    """(the statements the engine runs, the text it passes over) of a
    statement list: cut at each '&', at most LIST_PARTS of them."""
    text = squeezed(word)
    out, start, i = [], 0, 0
    while len(out) < LIST_PARTS:
        if i < len(text) and text[i:i + 1] != b"&":
            i += script_data.char_len(text, i)
            continue
        out.append(text[start:i])
        if i >= len(text):
            return out, b""
        i = start = i + 1
    return out, text[start:]


def _lowest(a, b):
    return min(a, b)


def byte(value):
    """A number as a variable keeps it: its low byte, signed."""
    return ((value & 0xFF) ^ 0x80) - 0x80


def _expression(expr):
    """The value of a statement's expression as the engine takes it, as a
    function of (the slots, draw): a sum or difference adds its pieces in 32
    bits (a piece that is no number or reference reads 0)."""
    if re.search(rb"[+-]", expr):
        terms = []
        for sign, piece in zip([b"+"] + re.split(rb"([+-])", expr)[1::2], re.split(rb"[+-]", expr)):
            value = (_reference(piece) if piece[:1] == b"[" else lambda v: 0) if b"[" in piece else \
                (lambda v, n=atoi(piece): n)
            terms.append((-1 if sign == b"-" else 1, value))
        return lambda v, draw: ((sum(s * value(v) for s, value in terms) + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)
    if b"[" in expr:
        ref = _reference(expr) if expr[:1] == b"[" else lambda v: 0
        return lambda v, draw: ref(v)
    if expr.startswith(b"rand("):
        comma = expr.find(b",")
        low, high = sorted((atoi(expr[5:]), atoi(expr[comma + 1:]) if comma >= 0 else 0))
        return lambda v, draw: draw(low, high)
    n = {b"true": 1, b"false": 0}.get(expr, atoi(expr))
    return lambda v, draw: n


_STORES = {b"=": lambda t, x: x, b"+=": lambda t, x: t + x, b"-=": lambda t, x: t - x, b"++": lambda t, x: t + 1,
           b"--": lambda t, x: t - 1}


@functools.lru_cache(maxsize=None)
def _statement(statement):
    """(the slot it stores into or None, the slots it reads, whether it
    draws rand(), what it stores as a function of (the slots, draw)) of one
    statement as the engine runs it (an operator none of the five stores
    the target's own value)."""
    target, op, expr = split_statement(statement)
    var = variable(target)
    draws = expr.startswith(b"rand(")
    if var is None:
        return None, (), draws, None
    reads = {variable(expr[j:]) for j in range(len(expr)) if expr[j:j + 1] == b"["} - {None}
    if op != b"=":
        reads.add(var)
    k, value, store = _SLOT[var], _expression(expr), _STORES.get(op, lambda t, x: t)
    return k, tuple(_SLOT[r] for r in reads), draws, lambda v, draw: byte(store(v[k], value(v, draw)))


@functools.lru_cache(maxsize=None)
def _statements(word):
    return tuple(_statement(statement) for statement in statement_list(word)[0])


def statements_run(word, values, draw=_lowest):
    """Runs a statement list on values ({variable number: value}) as the
    engine runs it; draw(low, high) gives what rand(low,high) draws."""
    v = list(_slots(values))
    for k, _, _, stored in _statements(word):
        if k is not None:
            v[k] = values[VALUE_SLOTS[k]] = stored(v, draw)
    return values


def plain(command):
    """Whether the engine's loop watch lets a command through (a name the
    table lacks runs nothing, as a free entry does)."""
    return command in script_data.PLAIN or command not in script_data.COMMANDS


def condition_of(command, words):
    """The condition a tag tests (if, elseif, a jump with one), or None."""
    at = CONDITIONS.get(command)
    return words[at] if at is not None and at < len(words) and script_data.unquoted(words[at]) else None


def cycles(nodes, succ):
    """The sets of nodes that can each come back to the others by succ
    (Tarjan's search), those with at least one way round."""
    index, low, stack, on, out = {}, {}, [], set(), []
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(succ(root)))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on.add(root)
        while work:
            v, it = work[-1]
            w = next(it, None)
            if w is not None:
                if w not in index:
                    index[w] = low[w] = len(index)
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(succ(w))))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                part = set()
                while True:
                    w = stack.pop()
                    on.discard(w)
                    part.add(w)
                    if w == v:
                        break
                if len(part) > 1 or v in succ(v):
                    out.append(part)
    return out


LOOP_FOLLOW_LIMIT = 200000  # the steps one loop's verdict follows at most; beyond, nothing is said
ENTRY_CHOICES = 512  # the unknown values at a loop's entry tried one by one at most


def _join(a, b):
    return a if a == b else tuple(x if x == y else None for x, y in zip(a, b))


def _domain(slot):
    return (0, 1) if slot == _R18 else range(VARIABLE_RANGE[0], VARIABLE_RANGE[1] + 1)


def _choices(slots):
    return functools.reduce(lambda n, k: n * len(_domain(k)), slots, 1)


def _holds(test, values):
    """Whether a condition (its _condition_test) holds with values, None when
    a part it needs reads what is not known."""
    any_part, parts = test
    unknown = False
    for reads, part in parts:
        for k in reads:
            if values[k] is None:
                unknown = True
                break
        else:
            if part(values) == any_part:
                return any_part
    return None if unknown else not any_part


_Tag = collections.namedtuple("_Tag", "effect draws test reads jump pause")


def _chosen(ways, tag, values):
    """The ways on from a tag (its _Tag) with values: of two, the one its
    condition goes when they decide it."""
    if len(ways) == 2 and tag.test:
        holds = _holds(tag.test, values)
        if holds is not None:
            return ways[1:] if holds != tag.jump else ways[:1]
    return ways


class ValueSearch:
    """The values the story brings to each state of run (script_check's walk:
    run.next, run.starts, run.plain), and the verdict of each loop from
    them. A way a condition never takes is not followed."""

    def __init__(self, story, run):
        self.story, self.run, self.read, self.around = story, run, {}, None
        self.numbers, self.numbered = {}, []  # {values: number}, [values]
        self.state_numbers, self.states, self.state_ways = {}, [], []  # {state: number}, [state], [_state_ways]
        self.into = {}
        self.start(run.starts)

    def _tag(self, place):
        """The tag at place as the search steps over it, read once: what it
        does to the values (None: nothing), whether it draws rand(), its
        condition's test and the slots that reads (when it goes two ways),
        whether it is a jump, whether a click may end it (wait, keywait)."""
        tag = self.read.get(place)
        if tag is None:
            command = self.story.command(place)
            words = self.story.tags[place[0]][place[1]][2] if command else []
            condition = condition_of(command, words)
            test = _condition_test(condition) if condition else None
            reads = tuple(_SLOT[var] for var in set().union(*(inputs(part) for part in condition_parts(
                condition)[0]))) if condition else ()
            effect, draws = self._effect(place, command, words)
            tag = self.read[place] = _Tag(effect, draws, test, reads, command == "jump",
                                          command in ("wait", "keywait"))
        return tag

    def _effect(self, place, command, words):
        """(what a tag does to the values or None, whether it draws rand()):
        a statement that draws, or reads what is not known, stores what is
        not known; clearvar sets the game variables to 0; a tag that waits
        lets the player set PLAYER_SET, and a menu the variables its
        choices store."""
        if command == "eval":
            statements = _statements(words[0]) if words else ()
            stores = [(k, reads, draws, stored) for k, reads, draws, stored in statements if k is not None]

            def run(values):
                held = list(values)
                for k, reads, draws, stored in stores:
                    held[k] = None if draws or None in [held[r] for r in reads] else stored(held, _lowest)
                return tuple(held)
            return run, any(draws for _, _, draws, _ in statements)
        if command == "clearvar":
            return (lambda values: tuple(0 if var in script_data.GAME_VARIABLES else v
                                         for var, v in zip(VALUE_SLOTS, values))), False
        if plain(command):
            return None, False
        lost = {_SLOT[var] for var in PLAYER_SET} | (self._menu_writes(place) if command == "menustart" else set())
        return (lambda values: tuple(None if k in lost else v for k, v in enumerate(values))), False

    def _menu_writes(self, place):
        """The slots the statements of the choices of the menustart at place store."""
        name, i = place
        out = set()
        for j in range(i - 1, -1, -1):
            _, command, words = self.story.tags[name][j]
            if command == "menustart":
                break
            if command == "menuadd" and len(words) > 4:
                out |= {k for k, _, _, _ in _statements(words[4]) if k is not None}
        return out

    def _after(self, place, values):
        effect = self._tag(place).effect
        return effect(values) if effect else values

    def _ways(self, state, values):
        """The states the story goes on to from state with values."""
        return _chosen(self.run.next[state], self._tag(state[0]), values)

    def start(self, states):
        """Brings the values a story starts with to states (of run.starts),
        and on to every state the story reaches from them: self.into, {state:
        the values the story brings there}."""
        into, todo = self.into, collections.deque()
        for state in states:
            new = _START if state not in into else _join(into[state], _START)
            if new != into.get(state):
                into[state] = new
                todo.append(state)
        while todo:
            state = todo.popleft()
            if state not in self.run.next:
                continue  # beyond the walk's bound
            values = into[state]
            after = self._after(state[0], values)
            for w in self._ways(state, values):
                old = into.get(w)
                new = after if old is None else _join(old, after)
                if new != old:
                    into[w] = new
                    todo.append(w)

    def entries(self, parts):
        """For each part (a set of states): {(state, values): None} of the
        ways the story comes into it, from outside it or by starting there."""
        where = {state: k for k, part in enumerate(parts) for state in part}
        out = [{} for _ in parts]
        for state, values in self.into.items():
            if state not in self.run.next:
                continue
            for w in self._ways(state, values):
                k = where.get(w)
                if k is not None and where.get(state) != k:
                    out[k][w, self._after(state[0], values)] = None
        for state in self.run.starts:
            if state in where:
                out[where[state]][state, _START] = None
        return out

    def loop_cycle(self, part, ways_in):
        """The states the engine comes round through in part, a loop of plain
        tags the story comes into by ways_in (entries), or None: from some
        way in it comes round whatever the unknown values hold. Each way in
        is followed within the loop; where none comes round and the loop
        lies in a larger one that waits, each is followed again through
        that one, as a wait inside an if that the loop leaves by brings the
        story back with the values that way gives."""
        cycle = self._first_cycle(part, ways_in)
        around = self._around(part) if cycle is None else part
        return cycle if around is part else self._first_cycle(around, ways_in)

    def _first_cycle(self, region, ways_in):
        region, memo, budget = {self._state_number(state) for state in region}, {}, [LOOP_FOLLOW_LIMIT]
        for state, values in ways_in:
            cycle = self._entry_cycle(region, state, values, memo, budget, False)
            if cycle:
                return cycle
        return None

    def hold_comes_round(self, part, ways_in):
        """Whether part, a loop that waits, comes round with skip on (each
        wait goes on, and a click does not leave it) from some way in
        whatever the unknown values hold."""
        region, memo, budget = {self._state_number(state) for state in part}, {}, [LOOP_FOLLOW_LIMIT]
        return any(self._entry_cycle(region, state, values, memo, budget, True) for state, values in ways_in)

    def _around(self, part):
        """The states that can come back to each other with part's, waits and
        all (part itself when there are none)."""
        if self.around is None:
            run = self.run
            self.around = {state: whole for whole in cycles(
                list(run.next), lambda v: [w for w in run.next[v] if w in run.next]) for state in whole}
        around = self.around[next(iter(part))]
        return part if len(around) == len(part) else around

    def _entry_cycle(self, region, state, values, memo, budget, skip):
        """The states the engine comes round through when the story comes
        into region at state with values, whatever the unknown ones hold, or
        None when it leaves from some value or that is not known."""
        fixed = []
        while True:
            cycle, grown = None, False
            for choice in itertools.product(*(_domain(k) for k in fixed)):
                tried = list(values)
                for k, v in zip(fixed, choice):
                    tried[k] = v
                outcome, detail = self._follow(region, (state, tuple(tried)), memo, budget, skip)
                if outcome == "ends":
                    cycle = cycle or detail
                    continue
                more = [k for k in detail or () if values[k] is None and k not in fixed]
                if outcome == "leaves" or not more or _choices(fixed + more) > ENTRY_CHOICES:
                    return None
                fixed, grown = fixed + more, True
                break
            if not grown:
                return cycle

    def _follow(self, region, node, memo, budget, skip):
        """Follows the story from node ((state, values)) within region (the
        numbers of its states) as the engine runs it: ("ends", the states of
        plain tags it comes round through), ("leaves", None) when it leaves
        region or comes round through a tag that waits, or ("unknown", the
        slots a condition read that are not known, or None). skip: a wait
        goes on (skip), and a click does not leave it. memo holds the
        outcome of each node followed before, and the place on this path of
        each node on it, a node there being the numbers of its state and its
        values: a step hashes values only when a tag changes them."""
        numbered, state_ways, number = self.numbered, self.state_ways, self._number
        node, path, left = (self._state_number(node[0]), number(node[1])), [], budget[0]
        while True:
            outcome = memo.get(node)
            if outcome is not None:
                break
            if left <= 0:
                outcome = ("unknown", None)
                break
            left -= 1
            memo[node] = len(path)
            path.append(node)
            state, at = node
            tag, ways = state_ways[state] or self._state_ways(state)
            values = numbered[at]
            ways = _chosen(ways, tag, values)
            if skip and len(ways) == 2 and tag.pause:
                ways = ways[1:]
            if tag.draws:
                outcome = ("unknown", None)  # each draw is counted: the engine never ends it
                break
            if len(ways) > 1:
                outcome = ("unknown", [k for k in tag.reads if values[k] is None])
                break
            if not ways or ways[0] not in region:
                outcome = ("leaves", None)
                break
            node = (ways[0], number(tag.effect(values)) if tag.effect else at)
        budget[0] = left
        if outcome.__class__ is int:  # a node of this path: the story comes round
            cycle = [self.states[n[0]] for n in path[outcome:]]
            outcome = ("ends", cycle) if skip or all(self.run.plain(s) for s in cycle) else ("leaves", None)
        for n in path:
            memo[n] = outcome
        return outcome

    def _state_number(self, state):
        """The number of state among those the loop verdicts have met."""
        number = self.state_numbers.get(state)
        if number is None:
            number = self.state_numbers[state] = len(self.states)
            self.states.append(state)
            self.state_ways.append(None)
        return number

    def _state_ways(self, number):
        """(the tag of the state of number, the numbers of the states it goes on to)."""
        state = self.states[number]
        self.state_ways[number] = self._tag(state[0]), [self._state_number(w) for w in self.run.next[state]]
        return self.state_ways[number]

    def _number(self, values):
        """The number of values among those the search has met."""
        number = self.numbers.get(values)
        if number is None:
            number = self.numbers[values] = len(self.numbered)
            self.numbered.append(values)
        return number
