#!/usr/bin/env python3
"""Synthesises the game's music loops and sound effects into assets/sounds/.

Every sound is made here from sine, square, triangle and noise voices with simple
envelopes: no samples, no instruments from elsewhere. Each is written as a 16-bit
mono WAV at 22050 Hz and encoded to OGG Vorbis with oggenc (Debian's vorbis-tools,
installed by scripts/install-deps), quality 0 for the loops and 2 for the effects,
with a fixed stream serial so a rerun gives byte-identical files.

    python3 tools/soundgen/generate.py            # every sound
    python3 tools/soundgen/generate.py tap win    # only these

The loops end where they begin (every note has faded out by the end of the last
bar), so the mixer can repeat them without a click.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 22050
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "sounds")

A4 = 440.0
NOTES = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def freq(name):
    """'C4', 'F#3', 'Bb5' -> Hz."""
    letter, rest = name[0], name[1:]
    semis = NOTES[letter]
    while rest and rest[0] in "#b":
        semis += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    octave = int(rest)
    return A4 * 2 ** ((semis + 12 * (octave - 4)) / 12)


def sine(phase):
    return math.sin(2 * math.pi * phase)


def square(phase):
    return 1.0 if (phase % 1.0) < 0.5 else -1.0


def triangle(phase):
    p = phase % 1.0
    return 4 * p - 1 if p < 0.5 else 3 - 4 * p


def soft_square(phase):
    # A square's first three odd harmonics: rounder, and no aliasing at 22 kHz.
    return sine(phase) + sine(3 * phase) / 3 + sine(5 * phase) / 5


class Track:
    def __init__(self, seconds):
        self.samples = [0.0] * int(seconds * RATE)

    def note(self, start, length, f, wave_fn=sine, volume=0.3, attack=0.01, release=0.08, slide=0.0,
             vibrato=0.0):
        """A tone from `start` seconds, `length` long, with a linear attack and an
        exponential-looking release; `slide` bends the pitch by that factor over the note."""
        n0 = int(start * RATE)
        n = int(length * RATE)
        phase = 0.0
        for i in range(n):
            t = i / RATE
            k = n0 + i
            if k >= len(self.samples):
                break
            f_now = f * (1 + slide * t / length) * (1 + vibrato * math.sin(2 * math.pi * 6 * t))
            phase += f_now / RATE
            env = min(1.0, t / attack) if attack > 0 else 1.0
            left = length - t
            if left < release:
                env *= (left / release) ** 2
            self.samples[k] += volume * env * wave_fn(phase)

    def noise(self, start, length, volume=0.2, release=0.05, seed=1, lowpass=0.3):
        """Filtered white noise (a one-pole low-pass: smaller `lowpass` is darker)."""
        rnd = random.Random(seed)
        n0 = int(start * RATE)
        n = int(length * RATE)
        y = 0.0
        for i in range(n):
            k = n0 + i
            if k >= len(self.samples):
                break
            y += lowpass * (rnd.uniform(-1, 1) - y)
            t = i / RATE
            env = ((length - t) / length) if release <= 0 else min(1.0, (length - t) / release)
            self.samples[k] += volume * env * y

    def write(self, name, quality, level=0.89):
        """Normalised to a peak of `level` (the mixer plays the music under the effects)."""
        peak = max(1e-9, max(abs(s) for s in self.samples))
        gain = level / peak
        frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s * gain)) * 32767)) for s in self.samples)
        os.makedirs(OUT, exist_ok=True)
        with tempfile.TemporaryDirectory() as tmp:
            wav = os.path.join(tmp, name + ".wav")
            with wave.open(wav, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(RATE)
                w.writeframes(frames)
            target = os.path.join(OUT, name + ".ogg")
            subprocess.run(["oggenc", "-Q", "-q", str(quality), "--serial", "2024", "-o", target, wav], check=True)
        print(f"{name}.ogg: {os.path.getsize(target)} bytes, {len(self.samples) / RATE:.2f} s")


# ---- Music ------------------------------------------------------------------------

def chord_loop(name, bpm, progression, melody, bass_wave, lead_wave, arp_pattern, drums):
    beat = 60.0 / bpm
    bars = len(progression)
    track = Track(bars * 4 * beat)
    for bar, chord in enumerate(progression):
        t0 = bar * 4 * beat
        root, third, fifth = (freq(n) for n in chord)
        # Bass on beats 1 and 3, the fifth on 2 and 4.
        for b in range(4):
            f = root / 2 if b % 2 == 0 else fifth / 2
            track.note(t0 + b * beat, beat * 0.9, f, bass_wave, volume=0.22, release=0.12)
        # The chord as a soft arpeggio of eighths.
        tones = [root, third, fifth, root * 2]
        for e, idx in enumerate(arp_pattern):
            track.note(t0 + e * beat / 2, beat * 0.45, tones[idx], triangle, volume=0.07, release=0.1)
        if drums:
            for b in range(4):
                track.noise(t0 + b * beat, 0.05, volume=0.12, seed=bar * 8 + b, lowpass=0.08)  # kick-ish thump
                track.note(t0 + b * beat, 0.08, 70, sine, volume=0.25, release=0.07, slide=-0.5)
                track.noise(t0 + (b + 0.5) * beat, 0.03, volume=0.05, seed=100 + bar * 8 + b, lowpass=0.9)  # hat
    for start_beats, length_beats, note in melody:
        track.note(start_beats * beat, length_beats * beat * 0.95, freq(note), lead_wave, volume=0.13,
                   attack=0.02, release=0.1, vibrato=0.004)
    track.write(name, 0)


def music_menu():
    # A relaxed walk in C: C, Am, F, G; 96 beats a minute, 4 bars.
    melody = [(0, 1, "E5"), (1, 1, "G5"), (2, 2, "C6"),
              (4, 1, "C6"), (5, 1, "B5"), (6, 2, "A5"),
              (8, 1, "A5"), (9, 1, "G5"), (10, 1, "F5"), (11, 1, "A5"),
              (12, 1.5, "G5"), (13.5, 0.5, "F5"), (14, 1.5, "D5")]
    chord_loop("music-menu", 96, [("C4", "E4", "G4"), ("A3", "C4", "E4"), ("F3", "A3", "C4"), ("G3", "B3", "D4")],
               melody, sine, sine, [0, 1, 2, 3, 2, 1, 2, 1], drums=False)


def music_match():
    # A chase in A minor: Am, F, G, E; 144 beats a minute, 8 bars, with a beat.
    melody = []
    phrase = ["A4", "C5", "E5", "A5", "G5", "E5", "D5", "E5"]
    answer = ["F5", "E5", "D5", "C5", "D5", "B4", "G#4", "B4"]
    for bar in range(8):
        notes = phrase if bar % 2 == 0 else answer
        if bar == 6:  # the second time round the phrase climbs
            notes = ["A4", "C5", "E5", "A5", "B5", "C6", "B5", "A5"]
        for i, n in enumerate(notes):
            melody.append((bar * 4 + i * 0.5, 0.5, n))
    progression = [("A3", "C4", "E4"), ("F3", "A3", "C4"), ("G3", "B3", "D4"), ("E3", "G#3", "B3")] * 2
    chord_loop("music-match", 144, progression, melody, soft_square, soft_square, [0, 2, 1, 2, 3, 2, 1, 2],
               drums=True)


# ---- Effects ----------------------------------------------------------------------

def tap():
    t = Track(0.07)
    t.note(0, 0.07, 1200, sine, volume=0.5, attack=0.002, release=0.06, slide=-0.4)
    t.write("tap", 2, level=0.45)  # heard on every tap: quieter than the events


def countdown():
    t = Track(0.2)
    t.note(0, 0.2, freq("A5"), soft_square, volume=0.4, attack=0.003, release=0.12)
    t.write("countdown", 2, level=0.7)


def start():
    t = Track(0.55)
    t.note(0, 0.55, freq("A6"), soft_square, volume=0.4, attack=0.003, release=0.35)
    t.note(0, 0.55, freq("E6"), sine, volume=0.2, attack=0.003, release=0.35)
    t.write("start", 2)


def item():
    t = Track(0.3)
    for i, n in enumerate(["C6", "E6", "G6", "C7"]):
        t.note(i * 0.06, 0.09, freq(n), triangle, volume=0.4, attack=0.003, release=0.06)
    t.write("item", 2)


def pill_on():
    t = Track(0.6)
    t.note(0, 0.6, freq("C5"), sine, volume=0.35, attack=0.05, release=0.25, slide=1.0, vibrato=0.02)
    t.note(0.05, 0.55, freq("G5"), triangle, volume=0.15, attack=0.05, release=0.25, slide=1.0)
    t.write("pill-on", 2)


def pill_off():
    t = Track(0.45)
    t.note(0, 0.45, freq("C6"), sine, volume=0.35, attack=0.01, release=0.25, slide=-0.5)
    t.note(0, 0.45, freq("G5"), triangle, volume=0.12, attack=0.01, release=0.25, slide=-0.5)
    t.write("pill-off", 2)


def caught():
    t = Track(0.9)
    for i, n in enumerate(["G4", "F#4", "F4"]):
        t.note(i * 0.22, 0.24 if i < 2 else 0.45, freq(n), soft_square, volume=0.3, attack=0.01, release=0.1,
               slide=-0.04 if i < 2 else -0.15, vibrato=0.01 if i == 2 else 0)
    t.write("caught", 2)


def catching():
    # A pounce: a noise swipe and a low growl rising to a snap.
    t = Track(0.5)
    t.noise(0, 0.18, volume=0.5, seed=7, lowpass=0.5, release=0.12)
    t.note(0, 0.35, 90, soft_square, volume=0.35, attack=0.005, release=0.15, slide=1.2, vibrato=0.06)
    t.note(0.25, 0.2, freq("E5"), triangle, volume=0.3, attack=0.003, release=0.15)
    t.write("catching", 2)


def win():
    t = Track(1.6)
    for i, n in enumerate(["C5", "E5", "G5"]):
        t.note(i * 0.13, 0.14, freq(n), soft_square, volume=0.25, attack=0.005, release=0.05)
    for n in ["C6", "E5", "G5"]:
        t.note(0.4, 1.15, freq(n), triangle, volume=0.22, attack=0.01, release=0.6, vibrato=0.005)
    t.write("win", 2)


def lose():
    t = Track(1.6)
    for i, n in enumerate(["G4", "Eb4", "C4"]):
        t.note(i * 0.3, 0.32, freq(n), triangle, volume=0.32, attack=0.01, release=0.1)
    t.note(0.9, 0.7, freq("B3"), triangle, volume=0.3, attack=0.01, release=0.5, slide=-0.05, vibrato=0.01)
    t.write("lose", 2)


SOUNDS = {
    "music-menu": music_menu, "music-match": music_match, "tap": tap, "countdown": countdown,
    "start": start, "item": item, "pill-on": pill_on, "pill-off": pill_off, "caught": caught,
    "catching": catching, "win": win, "lose": lose,
}


def main(names):
    unknown = [n for n in names if n not in SOUNDS]
    if unknown:
        sys.exit(f"unknown sounds: {' '.join(unknown)} (known: {' '.join(SOUNDS)})")
    for name in names or SOUNDS:
        SOUNDS[name]()


if __name__ == "__main__":
    main(sys.argv[1:])
