import { describe, expect, it, vi } from 'vitest';
import { LONG_STRING, parseCutJson, parseJsonText } from './parseJsonText';

const long = (seed: string) => seed.repeat(Math.ceil((LONG_STRING + 7) / seed.length));
const A = long('QUJD');
const B = long('eHl6+/=');

function outcome(parse: (text: string) => unknown, text: string): { value?: unknown; keys?: string; error?: string } {
  try {
    const value = parse(text);
    // Key order and own keys such as "__proto__" count as much as the values.
    return { value, keys: JSON.stringify(value) };
  } catch (e) {
    return { error: (e as Error).name };
  }
}

describe('parseJsonText', () => {
  it.each([
    ['long values in objects and arrays', `{"assets":{"a":{"data":"${A}","w":1},"b":{"data":  "${B}"}},"list":["${A}", 2, "${B}"]}`],
    ['a long key keeps its text', `{"${A}": "${B}", "k": "${A}"}`],
    ['escapes inside long strings', `{"a":"${A}\\n${B}","b":"x\\"${A}","c":"${B}\\\\","d":"${A}"}`],
    ['an even run of backslashes before a closing quote', `["\\\\\\\\", "${A}", "\\\\"]`],
    ['a repeated key keeps the last value', `{"a":"${A}","a":"${B}"}`],
    ['a repeated key whose last value is short', `{"a":"${A}","a":"x"}`],
    ['the own key __proto__', `{"__proto__":"${A}","x":{"__proto__":"${B}"}}`],
    ['a lone surrogate and non-Latin text', `{"a":"${A}\ud800","b":"図${B}"}`],
    ['a string that looks like a stand-in', `{"a":"\\u0000long_x:0","b":"${A}"}`],
    ['a bare long string', `"${A}"`],
    ['a raw control character in a long string', `{"a":"${A}\u0001"}`],
    ['an unterminated long string', `{"a":"${A}`],
    ['a long string used as a key without a value', `{"${A}"}`],
    ['a long value after a colon in an array', `["${A}" : 1]`],
    ['trailing text after the value', `{"a":"${A}"} x`],
    ['short text', '{"a":[1,2,{"b":null}]}'],
  ])('%s: the same value or error as JSON.parse', (_, text) => {
    expect(outcome(parseJsonText, text)).toEqual(outcome(JSON.parse, text));
  });

  it('parses only the text around the long strings', () => {
    const parse = vi.spyOn(JSON, 'parse');
    const value = parseJsonText(`{"assets":{"a":{"data":"${A}"}}}`) as { assets: { a: { data: string } } };
    expect(value.assets.a.data.length).toBe(A.length);
    expect(value.assets.a.data === A).toBe(true);
    expect(parse.mock.calls.map(([text]) => (text as string).length < LONG_STRING)).toEqual([true]);
    parse.mockRestore();
  });
});

describe('parseCutJson', () => {
  const standIn = (i: number) => `"\\u0000long_t:${i}"`;
  it.each([
    ['values in objects and arrays', `{"a":${standIn(0)},"b":[1,${standIn(1)}],"c":"図"}`, [A, B]],
    ['the own key __proto__', `{"__proto__":${standIn(0)},"x":{"__proto__":${standIn(1)}}}`, [A, B]],
    ['a repeated key: the last value stands', `{"a":${standIn(0)},"a":${standIn(1)}}`, [A, B]],
    ['a cut key', `{${standIn(0)}: 1, "b": ${standIn(1)}}`, [A, B]],
    ['a string like a stand-in of another tag', `{"a":"\\u0000long_u:0","b":${standIn(0)}}`, [A]],
    ['a bare cut string', standIn(0), [A]],
    ['broken JSON around a stand-in', `{"a":${standIn(0)},}`, [A]],
    ['nothing cut, with a string like a stand-in', `{"a":${standIn(0)},"b":["\\u0000long_t:x"]}`, []],
    ['nothing cut, broken JSON', `{"a":1,}`, []],
  ])('parses %s as JSON.parse parses the whole text', (_, text, strings) => {
    const whole = strings.reduce((t, s, i) => t.replace(standIn(i), `"${s}"`), text);
    expect(outcome(() => parseCutJson({ text, tag: 'long_t', strings }), '')).toEqual(outcome(JSON.parse, whole));
  });
});
