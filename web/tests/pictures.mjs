// Pictures for the tests, put together from their parts without an encoder:
// PNGs of chunks (their pixels deflated by zlib, or not at all) and grey
// baseline JPEGs whose blocks code nothing but their DC; and the hostile
// ones that a deck's picture may be, each one part away from a good one.
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const be = (n, size) => {
  const b = Buffer.alloc(size);
  b.writeUIntBE(n, 0, size);
  return b;
};

export function pngFile(chunks) {
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    ...chunks.map(([type, data]) => {
      const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
      return Buffer.concat([be(data.length, 4), body, be(crc(body), 4)]);
    })]);
}

// RGB rows of grey, or of noise, which does not compress.
export function rgbPng(width, height, { noise = false } = {}) {
  const head = Buffer.concat([be(width, 4), be(height, 4), Buffer.from([8, 2, 0, 0, 0])]);
  const rows = Buffer.alloc((width * 3 + 1) * height, 0x80);
  for (let y = 0; y < height; y++) rows[y * (width * 3 + 1)] = 0;
  if (noise) for (let i = 0; i < rows.length; i++) if (i % (width * 3 + 1)) rows[i] = (Math.random() * 256) | 0;
  return [["IHDR", head], ["IDAT", deflateSync(rows)], ["IEND", Buffer.alloc(0)]];
}

export function greyJpeg(width, height) {
  const blocks = Math.ceil(width / 8) * Math.ceil(height / 8);
  const coded = Buffer.alloc(Math.ceil((2 * blocks) / 8));
  if ((2 * blocks) % 8) coded[coded.length - 1] = 0xff >> ((2 * blocks) % 8);
  const oneCode = [1, ...Array(15).fill(0), 0];
  return [
    [0xdb, Buffer.from([0, ...Array(64).fill(1)])],
    [0xc0, Buffer.from([8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 1, 0x11, 0])],
    [0xc4, Buffer.from([0x00, ...oneCode, 0x10, ...oneCode])],
    [0xda, Buffer.from([1, 1, 0, 0, 63, 0]), coded],
  ];
}

export function jpegFile(segments) {
  return Buffer.concat([Buffer.from([0xff, 0xd8]),
    ...segments.map(([marker, body, coded = Buffer.alloc(0)]) => Buffer.concat([Buffer.from([0xff, marker]), be(body.length + 2, 2), body, coded])),
    Buffer.from([0xff, 0xd9])]);
}

export const dataUrl = (type, bytes) => `data:image/${type};base64,${bytes.toString("base64")}`;

// The hostile pictures, by name: each a data: URL, with the start of the
// reason it is refused.
export function hostilePictures() {
  const jpeg = (change) => {
    const segments = greyJpeg(16, 8);
    change(segments);
    return dataUrl("jpeg", jpegFile(segments));
  };
  const huffman = (counts) => Buffer.from([0x10, ...counts, ...Array(16 - counts.length).fill(0), ...Array(counts.reduce((a, b) => a + b, 0)).fill(0)]);
  const png = rgbPng(1, 1);
  return {
    "765 codes": [jpeg((s) => { s[2][1] = huffman([0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255]); }),
      "the picture's JPEG has a Huffman table of no codes, or of more than 256"],
    "a Huffman table not a prefix code": [jpeg((s) => { s[2][1] = huffman([3]); }),
      "the picture's JPEG has a Huffman table that is not a prefix code"],
    "20,000 scans": [jpeg((s) => {
      s[1][0] = 0xc2;
      s[3][1] = Buffer.from([1, 1, 0, 0, 0, 0]);
      for (let i = 1; i < 20000; i++) s.push([0xda, Buffer.from([1, 1, 0, 1, 63, 0]), Buffer.from([0x3f])]);
    }), "the picture's JPEG has more than 64 scans"],
    "EXIF": [jpeg((s) => { s.unshift([0xe1, Buffer.from("Exif\0\0MM\0*\0\0\0\x08", "latin1")]); }),
      "the picture carries EXIF or XMP (an APP1 segment)"],
    "a PNG bomb": [dataUrl("png", pngFile([png[0], ["IDAT", deflateSync(Buffer.alloc(50 * 1048576))], png[2]])),
      "the picture's PNG holds more compressed data than its pixels need"],
    "a PNG's text": [dataUrl("png", pngFile([png[0], ["tEXt", Buffer.from("GPS\0-22.9,-43.2", "latin1")], png[1], png[2]])),
      "the picture carries a chunk tEXt"],
    "a JPEG called a PNG": [dataUrl("png", jpegFile(greyJpeg(8, 8))), "the picture's bytes are not a PNG"],
  };
}
