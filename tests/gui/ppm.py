"""Reading the binary PPM pictures the end-to-end tests convert their
screenshots to (ImageMagick's `ppm:-`)."""
import sys


def read_ppm(data):
    """Width, height and the RGB bytes of a binary PPM with 8-bit channels."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("expected an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + 3 * width * height]


def read_ppm_file(path):
    with open(path, "rb") as f:
        return read_ppm(f.read())
