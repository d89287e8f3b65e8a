"""Rasterscope from Python: a PLX recording's store, the analysis engine and the unit table.

The numbers are those of the C++ libraries that rasterscope and plxpeth run, with plxpeth's
settings and messages:

    >>> import rasterscope
    >>> rec = rasterscope.Recording("session.plx")
    >>> res = rec.analysis([(101, 0, "left"), (102, 0, "right")], channel=1, unit=1, bin_ms=20)
    >>> res["conditions"][0]["mean"]              # numpy, one value per bin
    >>> rec.unit_table([(101, 0), (102, 0)]).to_frame()

Every result is new memory owned by Python: no array refers to the store, so every array
stays valid after `update()` and after the recording is closed.

Times: spike_times() and strobes() give float64 seconds by default, each record's tick over
ad_frequency (the A/D clock's precision); time="ms" gives the store's whole ms, time="tick"
the ticks. records() has both, as time_ms and tick.
"""

import math
import numbers
import operator
import os
import time

import numpy as np

from . import _rasterscope
from ._rasterscope import DamagedRecordingError, RecordingError, UnknownBlockError
from .subscribe import Message, state, subscribe

__all__ = [
    "Recording",
    "Batch",
    "RecordingError",
    "UnknownBlockError",
    "DamagedRecordingError",
    "UnitTable",
    "peth",
    "subscribe",
    "state",
    "Message",
    "analysis_arguments",
    "unit_table_arguments",
    "peth_arguments",
    "record_dtype",
    "END_MARGIN",
]

__version__ = _rasterscope.__version__
record_dtype = _rasterscope.record_dtype
END_MARGIN = _rasterscope.END_MARGIN

# Keyword -> plxpeth's option, for the analysis and the unit table, and for a viewer window's
# numbers beside its channel and unit: made from the settings' tables of the C++ libraries.
_ANALYSIS_OPTIONS = _rasterscope.analysis_keywords
_WINDOW_OPTIONS = _rasterscope.window_keywords


def _text(value):
    """A setting as plxpeth's command line would carry it."""
    if isinstance(value, bool):
        return str(value)  # refused by plxpeth's parser, as True is no number
    if isinstance(value, float):
        return repr(value)
    return str(value)


# The longest wait follow() takes, between two looks and without growth: a week.
MOST_SECONDS = 7 * 24 * 3600


def _refuse_number(key, value):
    raise ValueError(f"{key}: '{_text(value)}' is not a number")


def _real(key, value, lo, hi):
    """A finite number within [lo, hi] as a float; else ValueError in plxpeth's words."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        _refuse_number(key, value)
    try:
        x = float(value)
    except OverflowError:  # a whole number beyond any float: out of range
        x = math.inf if value > 0 else -math.inf
    if math.isnan(x) or (math.isinf(x) and not isinstance(value, numbers.Integral)):
        _refuse_number(key, value)
    if not lo <= x <= hi:
        raise ValueError(f"{key}: {_text(value)} is outside {lo} to {hi}")
    return x


def _whole(key, value, lo, hi):
    """A whole number within [lo, hi] as an int; else ValueError in plxpeth's words."""
    if isinstance(value, bool):
        _refuse_number(key, value)
    try:
        x = operator.index(value)
    except TypeError:
        _refuse_number(key, value)
    if not lo <= x <= hi:
        raise ValueError(f"{key}: {_text(value)} is outside {lo} to {hi}")
    return x


def _path(path):
    """(the path as given, fspath'd; its bytes for the system). str, bytes or os.PathLike only,
    without NUL: the system would end the name there."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"path: {path!r} is not a path (str, bytes or os.PathLike)")
    given = os.fspath(path)
    raw = os.fsencode(given)
    if b"\0" in raw:
        raise ValueError(f"path: {given!r} holds a NUL character")
    return given, raw


def _span(key, value):
    if isinstance(value, str):
        return value
    try:
        a, b = value
    except (TypeError, ValueError):
        raise ValueError(f"{key}: {value!r} is not a pair (A, B)") from None
    return f"{_text(a)}:{_text(b)}"


def _filter(key, value):
    # (value, mask, a, b) or "V/M@A:B"
    if isinstance(value, str):
        return value
    try:
        v, m, a, b = value
    except (TypeError, ValueError):
        raise ValueError(f"{key}: {value!r} is not (value, mask, from_ms, to_ms)") from None
    return f"{_text(v)}/{_text(m)}@{_text(a)}:{_text(b)}"


def _condition(cond):
    if isinstance(cond, str):
        return cond
    try:
        parts = tuple(cond)
    except TypeError:
        raise ValueError(f"--cond: {cond!r} is not (value, mask) or (value, mask, name)") from None
    if len(parts) == 2:
        return f"{_text(parts[0])}/{_text(parts[1])}"
    if len(parts) == 3:
        return f"{_text(parts[0])}/{_text(parts[1])}:{parts[2]}"
    raise ValueError(f"--cond: {cond!r} is not (value, mask) or (value, mask, name)")


def analysis_arguments(conditions=(), **settings):
    """plxpeth's options for these conditions and settings, e.g. ['--cond', '101/0', '--bin-ms', '20'].

    Conditions are (value, mask), (value, mask, name) or plxpeth's "V/M[:NAME]"; baseline_ms and
    response_ms pairs (a, b); require and exclude (value, mask, from_ms, to_ms) or "V/M@A:B".
    A keyword plxpeth has no option for raises TypeError.
    """
    args = []
    for cond in conditions:
        args += ["--cond", _condition(cond)]
    for key, value in settings.items():
        option = _ANALYSIS_OPTIONS.get(key)
        if option is None:
            raise TypeError(f"unknown setting {key!r}; the settings are {', '.join(_ANALYSIS_OPTIONS)}")
        if value is None:
            continue
        if key in ("baseline_ms", "response_ms"):
            text = _span(key, value)
        elif key in ("require", "exclude"):
            text = _filter(key, value)
        else:
            text = _text(value)
        args += [option, text]
    return args


def unit_table_arguments(conditions=(), **settings):
    """plxpeth --units' options for these conditions and settings (see analysis_arguments)."""
    return analysis_arguments(conditions, **settings)


def peth_arguments(channel=1, unit=1, **params):
    """plxpeth's options of a viewer window: --channel, --unit and the display parameters."""
    args = ["--channel", _text(channel), "--unit", _text(unit)]
    for key, value in params.items():
        if key not in _WINDOW_OPTIONS:
            raise TypeError(f"unknown parameter {key!r}; the parameters are {', '.join(_WINDOW_OPTIONS)}")
        if value is not None:
            args += [_WINDOW_OPTIONS[key], _text(value)]
    return args


# One row per unit and condition, with the columns of plxpeth --units --format csv.
SUMMARY_FIELDS = (
    "trials",
    "baseline_rate",
    "peak_ms",
    "peak_rate",
    "latency_ms",
    "max_z",
    "responsive",
    "p_value",
    "direction",
)
_CONDITION_COLUMNS = (*SUMMARY_FIELDS, "q_value", "significant", "log_e_value", "p_live", "q_live", "significant_live",
                      "onset_ms")


class UnitTable(list):
    """plxpeth --units' JSON: one dict per unit (channel, unit, spikes, rate_hz and with
    conditions a list of per-condition dicts), by channel, then unit. A plain list otherwise."""

    def __init__(self, rows=(), conditions=()):
        super().__init__(rows)
        self.conditions = list(conditions)

    def rows(self):
        """One dict per unit and condition (per unit without conditions), as plxpeth's CSV has
        them, the condition numbered from 1, with its name, value and mask beside."""
        out = []
        for u in self:
            base = {"channel": u["channel"], "unit": u["unit"], "spikes": u["spikes"], "rate_hz": u["rate_hz"]}
            if "conditions" not in u:
                out.append(base)
                continue
            for k, c in enumerate(u["conditions"]):
                row = dict(base)
                row["condition"] = k + 1
                if k < len(self.conditions):
                    value, mask, name = self.conditions[k]
                    row.update(name=name, value=value, mask=mask)
                for col in _CONDITION_COLUMNS:
                    row[col] = c[col]
                out.append(row)
        return out

    def to_frame(self):
        """A pandas DataFrame, one row per unit and condition; null numbers are NaN."""
        import pandas as pd

        columns = ["channel", "unit", "spikes", "rate_hz"]
        if any("conditions" in u for u in self):
            columns += ["condition", "name", "value", "mask", *_CONDITION_COLUMNS]
        frame = pd.DataFrame(self.rows(), columns=columns)
        for col in ("rate_hz", "baseline_rate", "peak_ms", "peak_rate", "latency_ms", "max_z", "p_value", "q_value",
                    "log_e_value", "p_live", "q_live"):
            if col in frame:
                frame[col] = frame[col].astype("float64")
        return frame


def conditions_of(args):
    """(value, mask, name) of each --cond of plxpeth's options, as the settings hold them."""
    out = []
    for option, text in zip(args[0::2], args[1::2]):
        if option == "--cond":
            vm, _, name = text.partition(":")
            v, _, m = vm.partition("/")
            out.append((int(v, 0), int(m, 0), name))
    return out


class Recording:
    """A PLX recording read as rasterscope and plxpeth read it, by a store of its own.

    Recording(path, to_end=False) opens the file read-only (path a str, bytes or os.PathLike,
    given to the system as bytes; TypeError for anything else, ValueError for a NUL in it) and reads what it holds; blocks in
    the last 200 bytes wait for a later update(), as they would for a file still being written,
    unless to_end. The store keeps its cache of the records in memory, as plxpeth's does, and
    writes nothing. Raises RecordingError (an OSError) for a file that cannot be read, and
    UnknownBlockError (a RecordingError) for a block of unknown type.
    A damaged block (an absurd waveform size) stops the read before it: damaged_at and
    unread_bytes say where and how much; records() holds the records before it, and units(),
    analysis(), unit_table(), peth() and follow() raise DamagedRecordingError (a RecordingError)
    with plxpeth's message, as their numbers would be of a part of the recording.

    Every array returned is a copy: it stays valid and unchanged after update() and after the
    recording is gone. Calls from several threads take turns; reading and computing let other
    Python threads run.
    """

    def __init__(self, path, to_end=False):
        self.path, raw = _path(path)
        self._native = _rasterscope.Recording(raw, bool(to_end))

    def __repr__(self):
        damaged = self.damaged_at
        more = "" if damaged is None else f", damaged_at={damaged}"
        return f"Recording({self.path!r}, records={self.total_read}{more})"

    def update(self):
        """Reads what has been appended since: the number of new records (0 if none); when
        the store started over on a new recording under the file's name, its records."""
        return self._native.update()

    @property
    def ad_frequency(self):
        """The A/D clock of the time stamps, Hz."""
        return self._native.ad_frequency

    @property
    def total_read(self):
        """Records stored since the file was opened."""
        return self._native.total_read

    @property
    def newest_ms(self):
        """Time of the newest stored record, ms; None before the first."""
        return self._native.newest_ms

    @property
    def oldest_ms(self):
        """Time of the first stored record, ms; None before the first."""
        return self._native.oldest_ms

    @property
    def damaged_at(self):
        """The byte offset of the damaged block that stopped the read (a negative waveform
        count, more words than a rig writes, or with to_end words past the end), else None."""
        return self._native.damaged_at

    @property
    def unread_bytes(self):
        """The bytes of the file from the damaged block on, not read (0 when none)."""
        return self._native.unread_bytes

    @property
    def generation(self):
        """Goes up each time the store, having stored records, starts over on a new recording
        under the same name (the file replaced, or shorter than what was read)."""
        return self._native.generation

    def records(self, start=0, stop=None):
        """Every stored record [start:stop] in store order: a structured array with the fields
        type (1 spike, 4 event, 5 continuous), channel, unit (a strobed event's value on channel
        257), time_ms and tick, laid out as the store keeps them (16 bytes each).
        A copy, made at once."""
        # as a slice takes them: any whole number, clamped to the records there are
        start = max(-_CLAMP, min(_CLAMP, _whole("start", start, -math.inf, math.inf)))
        if stop is not None:
            stop = max(-_CLAMP, min(_CLAMP, _whole("stop", stop, -math.inf, math.inf)))
        return self._native.records(start, stop)

    def spike_times(self, channel, unit, time="s"):
        """The times of every stored spike of this channel and unit, oldest first. A copy.
        time="s" (the default): seconds, float64, each spike's tick over ad_frequency, which
        keeps the A/D clock's precision; "ms": the store's whole ms (int64), as plxpeth's
        time_ms; "tick": the A/D clock's ticks (int64)."""
        channel = _whole("channel", channel, *_INT16)
        unit = _whole("unit", unit, *_INT16)
        return self._native.spike_times(channel, unit, _time_unit(time))

    def strobes(self, time="s"):
        """Every strobed event: its time and value (uint32, the 16-bit word sign-extended, as
        a condition's value is compared with it). A copy. The time as spike_times() gives it,
        in a field named for it: time_s (float64 seconds, the default), time_ms (int64, with
        time="ms") or tick (int64, with time="tick")."""
        return self._native.strobes(_time_unit(time))

    def units(self):
        """The (channel, unit) pairs with a spike, by channel, then unit, with their spike
        counts: fields channel, unit, spikes. A copy."""
        return self._native.units()

    def analysis(self, conditions, channel=1, unit=1, **settings):
        """The response analysis of one channel and unit, equal key for key to
        `plxpeth FILE --channel C --unit U --cond ...`'s JSON of the same settings.

        conditions: (value, mask) or (value, mask, name) each. Settings by keyword: bin_ms,
        pre_ms, post_ms, smooth_ms, baseline_ms=(b0, b1), z_threshold, z_bins, last_n,
        require/exclude=(value, mask, from_ms, to_ms), until_record, from_record,
        response_ms=(r0, r1), alpha. A bad setting raises ValueError with plxpeth's message,
        naming the keyword ("bin_ms: 0 is outside 1 to 1000").
        The per-bin and per-trial arrays (bin_starts_ms, trigger_ms, mean, sem, smoothed, z)
        are numpy arrays (null as NaN), new memory of the result's own; the rest is as JSON has it.
        """
        args = analysis_arguments(conditions, **settings)
        args += ["--channel", _text(channel), "--unit", _text(unit)]
        return self._native.analysis(args, True)

    def unit_table(self, conditions=(), as_frame=False, **settings):
        """Every unit with a spike and its response to each condition: plxpeth --units'
        JSON of the same settings (a UnitTable, a list of dicts; .to_frame() for pandas), or with
        as_frame the DataFrame. Settings as for analysis(); q-values over the whole table."""
        args = unit_table_arguments(conditions, **settings)
        table = UnitTable(self._native.unit_table(args, True), conditions_of(args))
        return table.to_frame() if as_frame else table

    def peth(self, channel=1, unit=1, **params):
        """A viewer window's numbers, plxpeth FILE --channel C --unit U's JSON: parameters bin,
        hbin, scale, center, event, mask, width, rows, color, until_record as plxpeth's options
        of the same names. Raster rows, columns, bars and bar_rates are numpy arrays."""
        return self._native.peth(peth_arguments(channel, unit, **params), True)

    def to_nwb(self, path, conditions=(), subject=None, **settings):
        """Writes the recording and its analysis as an NWB 2.6.0 file, the file plxnwb writes of
        the same settings: every unit's spike times, the strobed events and, with conditions, the
        counted trials, the unit table's responses and each unit's PETH per condition.

        subject: a dict of subject_id, species, sex ("M", "F", "U" or "O") and age (an ISO 8601
        duration such as "P90D"); DANDI needs all four. Besides the analysis settings of
        unit_table(), keywords session_id, session_description, experimenter (a list),
        institution, lab and timezone ("+09:00"; default this machine's). A bad value raises
        ValueError naming its keyword. The file is written to a temporary name beside path and
        renamed once whole; OSError if it cannot be, and then nothing is left.
        Returns the warnings (a header whose date is no date).
        """
        meta_keys = ("session_id", "session_description", "experimenter", "institution", "lab", "timezone")
        meta = {key: settings.pop(key) for key in meta_keys if key in settings}
        if isinstance(meta.get("experimenter"), str):
            meta["experimenter"] = [meta["experimenter"]]
        for key, value in (subject or {}).items():
            if key not in ("subject_id", "species", "sex", "age"):
                raise TypeError(f"unknown subject field {key!r}; the fields are subject_id, species, sex, age")
            meta[key] = value
        args = unit_table_arguments(conditions, **settings)
        _, raw = _path(path)
        return self._native.to_nwb(raw, args, meta)

    def follow(self, interval_s=0.2, timeout_s=None):
        """Yields each batch of records appended to the file from now on, as records() gives
        them, checking every interval_s seconds; stops once timeout_s seconds pass without growth
        (never with None). The records already read are records(); a batch is a copy, a Batch.
        When another recording has taken the file's name, the store starts over on it: the next
        batch has restarted True and holds the new recording's records from its first (none
        yet, when it has only its header). Both times are 0 to a week (MOST_SECONDS).
        Once the records before a damaged block are yielded, raises DamagedRecordingError."""
        interval_s = _real("interval_s", interval_s, 0, MOST_SECONDS)
        if timeout_s is not None:
            timeout_s = _real("timeout_s", timeout_s, 0, MOST_SECONDS)
        return self._follow(interval_s, timeout_s)

    def _follow(self, interval_s, timeout_s):
        last_growth = time.monotonic()
        while True:
            records, restarted, generation = self._native.read_batch()
            now = time.monotonic()
            if len(records) or restarted:
                last_growth = now
                batch = records.view(Batch)
                batch.restarted, batch.generation = restarted, generation
                yield batch
                continue
            # the records before a damaged block were yielded: nothing after it is read
            self._native.check_whole()
            if timeout_s is not None and now - last_growth >= timeout_s:
                return
            wait = interval_s
            if timeout_s is not None:
                wait = min(wait, max(0.0, last_growth + timeout_s - now))
            time.sleep(wait)


class Batch(np.ndarray):
    """The records of one step of Recording.follow(), as records() gives them, with
    restarted (True when the store started over on a new recording under the file's name, the
    batch then its records from the first) and generation (the store's, Recording.generation)."""

    def __array_finalize__(self, obj):
        self.restarted = getattr(obj, "restarted", False)
        self.generation = getattr(obj, "generation", 0)


_INT16 = (-(2**15), 2**15 - 1)  # the store's channel and unit
_TIME_UNITS = ("s", "ms", "tick")


def _time_unit(time):
    """spike_times()' and strobes()' time keyword, checked."""
    if not isinstance(time, str) or time not in _TIME_UNITS:
        raise ValueError(f"time: {time!r} is not 's', 'ms' or 'tick'")
    return time
_CLAMP = 2**62  # beyond any count of records


def peth(path, channel=1, unit=1, to_end=False, **params):
    """plxpeth PATH --channel C --unit U's JSON: a viewer window's numbers (see Recording.peth)."""
    return Recording(path, to_end=to_end).peth(channel, unit, **params)
