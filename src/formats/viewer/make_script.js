// Builds the viewer's script resource: the renderer bundle followed by the start-up step. Fails
// the build when the page made from it could not work: a placeholder missing or doubled, text
// that would end the page's script element early, a zero byte (the resource is read up to the
// first one), or a page larger than the web view accepts.
// Usage: node make_script.js BUNDLE STARTUP PAGE_TEMPLATE OUTPUT
'use strict';
const fs = require('fs');

const [bundlePath, startupPath, templatePath, outputPath] = process.argv.slice(2);
function fail(text) {
  console.error('viewer script: ' + text);
  process.exit(1);
}
function count(text, part) {
  return text.split(part).length - 1;
}

const script = fs.readFileSync(bundlePath, 'utf8') + '\n' + fs.readFileSync(startupPath, 'utf8');
const template = fs.readFileSync(templatePath, 'utf8');
for (const literal of ['"musicXmlSample.xml"', '"ivcReportToken"']) {
  if (count(script, literal) !== 1) fail(literal + ' must occur exactly once in the script');
}
if (script.includes('\0')) fail('the script holds a zero byte');
if (/<\/script|<!--|<script/i.test(script)) fail('the script holds text that ends or nests a script element');
if (count(template, '%1') !== 1 || /%[2-9]/.test(template)) fail('the page template needs exactly one placeholder %1');

// The web view hands the page to its renderer as a data address of percent-encoded UTF-8, at
// most 2 MiB long; a longer one does not load. Room is kept for the file address and the token.
const kMaxAddress = 2 * 1024 * 1024;
const kPrefix = 'data:text/html;charset=UTF-8,'.length;
const kRoomForLiterals = 64 * 1024;
const page = Buffer.from(template.replace('%1', script), 'utf8');
let encoded = 0;
for (const byte of page) {
  const unreserved = (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x5a) ||
      (byte >= 0x61 && byte <= 0x7a) || byte === 0x2d || byte === 0x2e || byte === 0x5f ||
      byte === 0x7e;
  encoded += unreserved ? 1 : 3;
}
if (kPrefix + encoded + kRoomForLiterals > kMaxAddress) {
  fail(`the page would be ${kPrefix + encoded} bytes as a data address; the limit is ` +
       `${kMaxAddress} with ${kRoomForLiterals} kept for the file address`);
}
fs.writeFileSync(outputPath, script);
console.log(`viewer script: ${script.length} characters, page ${kPrefix + encoded} of ${kMaxAddress} bytes as a data address`);
