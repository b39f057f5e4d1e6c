#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Seeds are small pieces of the test data (text, x86 code, JPEG, BMP, TIFF,
the golden archives' coded streams) laid out as each target reads its input
(see targets/*.cpp). Block streams are taken from level-0 archives that the
built vorlix writes of those pieces, so they hold real block headers, EXE
sub-headers and transformed operands.

usage: fuzz/make_corpus.py path/to/vorlix
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'tests', 'data')
CORPUS = os.path.join(DATA, 'corpus')
GOLDEN = os.path.join(DATA, 'golden')


def piece(path, start, length):
    with open(os.path.join(CORPUS, path), 'rb') as f:
        f.seek(start)
        return f.read(length)


def jpeg_without_exif(path, length):
    """A JPEG of the corpus without its APP1 segment (the Exif block with its
    thumbnail), so that its own scan starts within the first kilobyte."""
    with open(os.path.join(CORPUS, path), 'rb') as f:
        data = f.read()
    app1 = data.index(b'\xff\xe1')
    end = app1 + 2 + int.from_bytes(data[app1 + 2:app1 + 4], 'big')
    return (data[:app1] + data[end:])[:length]


def golden(name):
    with open(os.path.join(GOLDEN, name), 'rb') as f:
        return f.read()


def block_stream(vorlix, contents):
    """The coded stream of a level-0 archive of one file: its block stream."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, 'f'), 'wb') as f:
            f.write(contents)
        subprocess.run([vorlix, '-0', 'f'], cwd=d, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, 'f.vorlix'), 'rb') as f:
            archive = f.read()
    return archive[archive.index(b'\x1a') + 1:]


def write(target, name, data):
    directory = os.path.join(HERE, 'corpus', target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), 'wb') as f:
        f.write(data)


def header_seeds():
    for name in ['multi-L5.vorlix', 'paper4-L0.vorlix', 'bad-L5.vorlix', 'jpeg-in-text-L5.vorlix']:
        archive = golden(name)
        write('header', name.replace('.vorlix', ''), archive[:archive.index(b'\x1a') + 9])
    crafted = {
        'lf_only': b'vorlix -0\n3\ta\n5\tb\n\x1a',
        'no_terminator': b'vorlix -3\r\n3\ta\r\n4\tdir/b\r\n',
        'size_with_letters': b'vorlix -0\r\n12abc\tn\r\n\x1a',
        'huge_and_negative': b'vorlix -1\r\n99999999999\ta\r\n-5\tb\r\n2147483648\tc\r\n\x1a',
        'unsafe_names': b'vorlix -0\r\n1\t../up\r\n1\t/abs\r\n1\t\r\n1\tC:x\r\n1\ta\\..\\b\r\n\x1a',
        'long_name': b'vorlix -2\r\n7\t' + b'n/' * 300 + b'x\r\n\x1a',
        'missing_tab': b'vorlix -0\r\n12 a\r\n7\tb\r\n\x1a',
        'letter_level': b'vorlix -q\r\n3\ta\r\n\x1a',
        'magic_only': b'vorlix -\r\n\x1a',
        # A write-and-read-back list: level byte, then entries split at LF.
        'list': b'\x07' + b'\x00\x00\x01\x00dir/a.txt\n\x7f\xff\xff\xffbig\n\x00\x00\x00\x00empty',
    }
    for name, data in crafted.items():
        write('header', name, data)


LEVEL_INDEX = {0: 0, 1: 4, 4: 8, 5: 11, 9: 15}
RAW, CODED, DAMAGED = 0, 1, 2


def extract_seed(level, form, sizes, payload, damage=(0, 0)):
    out = bytes([LEVEL_INDEX[level] + 16 * form, len(sizes) - 1])
    for s in sizes:
        out += s.to_bytes(2, 'big')
    if form == DAMAGED:
        out += damage[0].to_bytes(2, 'big') + bytes([damage[1]])
    return out + payload


def extract_seeds(vorlix):
    text = piece('text/calgary/paper4', 0, 2000)
    code = piece('exe/ls.elf', 16384, 2000)
    jpeg = jpeg_without_exif('image/flower.jpg', 4000)
    bmp = piece('image/rgb24_width127.bmp', 0, 2000)
    tif = piece('image/hopper_rgb.tif', 0, 2000)
    restart = piece('image/restart_markers.jpg', 0, 4000)
    streams = {name: block_stream(vorlix, data) for name, data in
               [('text', text), ('code', code), ('jpeg', jpeg), ('bmp', bmp), ('tif', tif), ('restart', restart)]}
    # The JPEG pieces are two files: header and tables, then the scan.
    sizes = {'text': [2000], 'code': [2000], 'jpeg': [2048, 1952], 'bmp': [2000], 'tif': [2000],
             'restart': [2048, 1952]}
    for level in [0, 1, 4, 5, 9]:
        for name, stream in streams.items():
            write('extract', 'coded_L%d_%s' % (level, name), extract_seed(level, CODED, sizes[name], stream))
        write('extract', 'damaged_L%d_code' % level,
              extract_seed(level, DAMAGED, [2000], streams['code'], (700, 0x10)))
    # Level 0 reads the stream as it is: the block streams themselves.
    write('extract', 'raw_L0_code', extract_seed(0, RAW, [2000], streams['code']))
    write('extract', 'raw_L0_two_files', extract_seed(0, RAW, [2000, 2000], streams['text'] + streams['bmp']))
    # Coded streams of real archives, cut to a few KB.
    for name, level in [('paper4-L1', 1), ('restart-L4', 4), ('flower-L5', 5), ('hopper-bmp-L5', 5),
                        ('ls-L5', 5), ('paper4-L9', 9), ('multi-L1', 1)]:
        archive = golden(name + '.vorlix')
        stream = archive[archive.index(b'\x1a') + 1:][:3000]
        write('extract', 'raw_' + name, extract_seed(level, RAW, [2048, 2048], stream))


def round_trip_seeds():
    def seed(level, contents, split=None):
        selector = ((level - 1) << 2) | (2 if split is not None else 0)
        head = bytes([selector]) + (split.to_bytes(2, 'big') if split is not None else b'')
        return head + contents

    pieces = {
        'text': piece('text/calgary/paper4', 0, 4000),
        'code': piece('exe/ls.elf', 32768, 4096),
        'jpeg': jpeg_without_exif('image/flower.jpg', 4096),
        'bmp': piece('image/rgb24_width127.bmp', 0, 4000),
        'tif': piece('image/hopper_rgb.tif', 0, 4000),
        'broken_tif': piece('bad/broken2.tif', 0, 286),
    }
    for level in [1, 5]:
        for name, contents in pieces.items():
            write('round_trip', 'L%d_%s' % (level, name), seed(level, contents))
    write('round_trip', 'L5_text_then_code', seed(5, pieces['text'][:1000] + pieces['code'][:3000], 1000))
    write('round_trip', 'L1_code_split', seed(1, pieces['code'], 3001))
    for level in [2, 3, 4]:
        write('round_trip', 'L%d_text' % level, seed(level, pieces['text'][:512]))


def image_models_seeds():
    pieces = {
        'flower': jpeg_without_exif('image/flower.jpg', 8192),
        'restart': piece('image/restart_markers.jpg', 0, 8192),
        'progressive': piece('image/progressive.jpg', 0, 4096),
        'junk_header': piece('bad/junk_header.jpg', 0, 4096),
        'ff00_header': piece('bad/ff00_header.jpg', 0, 4096),
        'bmp': piece('image/rgb24_width127.bmp', 0, 4096),
        'huge_bmp': piece('bad/huge_dimensions.bmp', 0, 1024),
        'tif': piece('image/hopper_rgb.tif', 0, 4096),
        'broken1_tif': piece('bad/broken1.tif', 0, 2529),
        'broken2_tif': piece('bad/broken2.tif', 0, 286),
        'broken3_tif': piece('bad/broken3.tif', 0, 88),
    }
    for name, contents in pieces.items():
        write('image_models', 'L1_' + name, b'\x00' + contents)
    write('image_models', 'L5_flower', b'\x01' + pieces['flower'])


def archive_of(vorlix, level, contents):
    """A whole archive of the given files' contents at the level, as the built
    vorlix writes it in the bare format (files named f0, f1, ...)."""
    with tempfile.TemporaryDirectory() as d:
        names = []
        for k, data in enumerate(contents):
            names.append('f%d' % k)
            with open(os.path.join(d, names[-1]), 'wb') as f:
                f.write(data)
        subprocess.run([vorlix, '--bare', '-%d' % level] + names, cwd=d, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(d, 'f0.vorlix'), 'rb') as f:
            return f.read()


def crc64(data):
    """CRC-64 as xz computes it, for crafting trailers whose own checksum
    holds (the program itself takes it from liblzma)."""
    crc = 0xFFFFFFFFFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0xC96C5795D7870F42 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFFFFFFFFFF


def sealed(records, version=1):
    """FF FF FF, the version, the records and a footer that holds."""
    t = b'\xff\xff\xff' + bytes([version]) + records
    t += (len(t) + 24).to_bytes(8, 'big')
    return t + crc64(t).to_bytes(8, 'big') + b'vorlixTR'


def record(tag, payload):
    return bytes([tag]) + len(payload).to_bytes(4, 'big') + payload


def trailer_seeds(vorlix):
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, 't', 'empty'))
        for name, data in [('a', piece('text/calgary/paper4', 0, 300)), ('b', b'')]:
            with open(os.path.join(d, 't', name), 'wb') as f:
                f.write(data)
        os.utime(os.path.join(d, 't', 'a'), ns=(0, 1234567890123456789))
        for level in (0, 1):
            subprocess.run([vorlix, '-%d' % level, 'x', 't'], cwd=d, check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(d, 'x.vorlix'), 'rb') as f:
                archive = f.read()
            write('trailer', 'L%d_files_and_directory' % level, archive)
            start = archive.rindex(b'\xff\xff\xff\x01')
            write('trailer', 'L%d_cut_in_trailer' % level, archive[:(start + len(archive)) // 2])
            flipped = bytearray(archive)
            flipped[len(archive) - 30] ^= 1
            write('trailer', 'L%d_flipped_in_trailer' % level, bytes(flipped))
    data = b'vorlix -0\r\n\x1a'
    data_record = record(1, len(data).to_bytes(8, 'big') + (0).to_bytes(8, 'big'))
    crafted = {
        'unknown_tag_skipped': data + sealed(record(9, b'later') + data_record),
        'later_version': data + sealed(b'anything', 2),
        'record_overruns': data + sealed(data_record + b'\x02\x00\x00\xff\xff'),
        'length_beyond_file': data + b'\xff' * 8 + b'\x00' * 8 + b'vorlixTR',
        'directory_name_with_lf': data + sealed(data_record + record(3, bytes(17) + b'a\nb')),
    }
    for name, archive in crafted.items():
        write('trailer', name, archive)


def renamed(archive, names):
    """The archive with its stored names replaced (same sizes, same stream)."""
    end = archive.index(b'\x1a')
    lines = archive[:end].split(b'\r\n')
    entries = [line.split(b'\t', 1) for line in lines[1:] if line]
    assert len(entries) == len(names)
    header = lines[0] + b'\r\n' + b''.join(size + b'\t' + name + b'\r\n' for (size, _), name in zip(entries, names))
    return header + archive[end:]


def planted_links_seeds(vorlix):
    """Archives naming the links planted in the target (see
    targets/planted_links_target.cpp): through them at an intermediate
    component, at the final one, dangling, and with names that climb out.
    Level 0 only: the target runs its models with scaled tables, which read
    a stream of a higher level written by vorlix as other bytes."""
    one = b'planted\n'
    names = {
        'abs_dir_new_file': [b'a/f'],
        'rel_dir_new_file': [b'b/f'],
        'abs_dir_existing_file': [b'a/secret'],
        'rel_dir_new_directory': [b'b/newdir/f'],
        'abs_dir_inner': [b'a/dir/inner'],
        'file_link_final': [b'c'],
        'rel_file_link_final': [b'd'],
        'dangling_final': [b'e'],
        'dangling_rel_final': [b'f'],
        'dangling_intermediate': [b'e/x'],
        'loop_intermediate': [b'loop/x'],
        'deeper_dir_link': [b'sub/up/f'],
        'deeper_file_link': [b'sub/g'],
        'climbing': [b'../../../outside/f'],
        'new_directories': [b'n/m/f'],
    }
    for name, stored in names.items():
        write('planted_links', 'L0_' + name, renamed(archive_of(vorlix, 0, [one]), stored))
    write('planted_links', 'L0_two_files', renamed(archive_of(vorlix, 0, [one, one]), [b'g', b'a/g']))
    write('planted_links', 'L0_three_files', renamed(archive_of(vorlix, 0, [one, one, one]), [b'n/f', b'b/dir/f', b'f']))


def streaming_seeds():
    # Byte 0: call (bits 0-1), seekable (4), bare (8), refuse every second
    # file (16), failing writes (32); byte 1: the most bytes a read gives.
    # The limit is level 0's: the archives of other levels are refused.
    seeds = {
        'paper4_L0_extract_seekable': (0x01 | 0x04, 0, golden('paper4-L0.vorlix')),
        'paper4_L0_one_file_bare_pieces': (0x02, 7, golden('paper4-L0.vorlix')),
        'paper4_L0_failing_writes': (0x01 | 0x04 | 0x20, 255, golden('paper4-L0.vorlix')),
        'ls_L0_cut_extract_refusing': (0x01 | 0x04 | 0x10, 0, golden('ls-L0.vorlix')[:16000]),
        'ls_L0_cut_list_bare': (0x00 | 0x08 | 0x04, 3, golden('ls-L0.vorlix')[:16000]),
        'multi_L1_over_the_limit': (0x01 | 0x04, 0, golden('multi-L1.vorlix')),
        'paper4_L9_missing_name': (0x03 | 0x04, 1, golden('paper4-L9.vorlix')),
        'width127_bmp_L2_list': (0x00 | 0x04, 3, golden('width127-bmp-L2.vorlix')),
    }
    for name, (flags, piece_size, archive) in seeds.items():
        write('streaming', name, bytes([flags, piece_size]) + archive)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    vorlix = os.path.abspath(sys.argv[1])
    header_seeds()
    extract_seeds(vorlix)
    round_trip_seeds()
    image_models_seeds()
    planted_links_seeds(vorlix)
    trailer_seeds(vorlix)
    streaming_seeds()


if __name__ == '__main__':
    main()
