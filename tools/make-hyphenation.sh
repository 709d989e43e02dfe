#!/usr/bin/env bash
# Builds the Russian hyphenation patterns the program reads (libhyphen's format, UTF-8) from
# TeX's Russian patterns and their list of exceptions.
# usage: make-hyphenation.sh patterns.txt exceptions.txt substrings.pl output.dic
set -euo pipefail
patterns=$1 exceptions=$2 substrings=$3 output=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$patterns" "$work/all.txt"
# Each exception ("биз-нес-мен") becomes a pattern of the whole word that allows its own breaks
# (level 9) and forbids every other (level 8), above any level of the patterns.
perl -CSD -ne '
  chomp; s/%.*//; s/^\s+|\s+$//g; next if $_ eq "";
  for my $word (split /\s+/) {
    my @letters = split //, $word; my $out = ".";
    for my $i (0 .. $#letters) {
      next if $letters[$i] eq "-";
      $out .= $letters[$i];
      last if $i == $#letters;
      $out .= ($letters[$i + 1] eq "-") ? "9" : "8";
    }
    print "$out.\n";
  }' "$exceptions" >> "$work/all.txt"
perl "$substrings" "$work/all.txt" "$work/out.dic" UTF-8 2 2 > /dev/null
mv "$work/out.dic" "$output"
