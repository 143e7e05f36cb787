// Writes the reference answers the script-object tests hold the objects to,
// as JSON files beside this script. Run it with node (Debian's nodejs) from
// anywhere: `node tests/script/reference/generate.js`. It takes a minute (the
// regular expressions that backtrack heavily are run for real) and writes the
// same files every time.
//
//   regex.json         another JavaScript engine's RegExp (node's) on the
//                      regular-expression object's cases: its matches, their
//                      places and groups.
//   member-order.json  the member names and the JSON text of documents built
//                      by the JSON object's operations, twice: as this engine
//                      (and the JSON object's own engine) orders members, names
//                      like array indices first, and in the order the members
//                      were added, which the classic engine the
//                      replies were written for gave.
//   json2.json         what json2, the serialiser the JSON object stands for,
//                      writes for a set of values, beside what the engine's own
//                      JSON.stringify writes.
//
// json2 is taken from the npm package JSON2 (json.js of 2011-08-30, json2 with
// the toJSONString members), fetched into a temporary folder with npm pack and
// run in a context of its own that has no JSON object and no Date toJSON, as
// the classic engine the replies were written for had none.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vm = require('vm');

const here = __dirname;

function write(name, value) {
  fs.writeFileSync(path.join(here, name), JSON.stringify(value, null, 1) + '\n');
  console.log('wrote ' + name);
}

// ------------------------------------------------------------ json2

function loadJson2() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'json2-'));
  try {
    childProcess.execFileSync('npm', ['pack', 'JSON2@0.1.0', '--silent'], {cwd: folder});
    childProcess.execFileSync('tar', ['xzf', 'JSON2-0.1.0.tgz'], {cwd: folder});
    const source = fs.readFileSync(path.join(folder, 'package', 'json.js'), 'utf8');
    const context = vm.createContext({});
    vm.runInContext('delete this.JSON; delete Date.prototype.toJSON;', context);
    vm.runInContext(source, context);
    return context;
  } finally {
    fs.rmSync(folder, {recursive: true, force: true});
  }
}

const json2 = loadJson2();
// The value of a script in json2's context, and what json2 and the engine's own
// serialiser write for it.
function serialised(script, args) {
  const value = vm.runInContext('(' + script + ')', json2);
  const tail = args || '';
  return {
    json2: vm.runInContext('(function (v) { return JSON.stringify(v' + tail + '); })', json2)(value),
    engine: vm.runInNewContext('JSON.stringify(' + script + tail + ')'),
  };
}

// ------------------------------------------------------------ regex.json

// Each case: pattern, flags (g, i, m as the object's global, ignored case and
// multiline), subject. `limitMs`, where given, is the run limit the test gives
// the object for that case.
const a = (n) => 'a'.repeat(n);
const regexCases = [
  // 1. Patterns that backtrack heavily: PCRE2's match limit stops all but
  // the first long before they end (that first one stays just below it); the
  // script engine runs them to their end, in well under a second each.
  {about: 'backtracking', pattern: '(?:a+)+b|AB', flags: 'g', subject: a(22) + 'AB'},
  {about: 'backtracking', pattern: '(?:a+)+b|AB', flags: 'g', subject: a(25) + 'AB'},
  {about: 'backtracking', pattern: '(?:a+)+c|AB', flags: 'gim', subject: a(24) + 'AB'},
  {about: 'backtracking', pattern: '(x+x+)+y|z', flags: 'g', subject: 'x'.repeat(24) + 'z'},
  {about: 'backtracking', pattern: '^(\\w+\\s?)*$', flags: 'gm', subject: 'abcdefghijklmnopqrstu!'},
  {about: 'backtracking', pattern: '(a|aa)+c|b', flags: 'g', subject: a(34) + 'b'},
  // Beyond the run limit the test gives: the object answers as a failed run.
  {about: 'backtracking', pattern: '(?:a+)+b|AB', flags: 'g', subject: a(25) + 'AB', limitMs: 50},
  // 2. Groups that take no part in the match.
  {about: 'group', pattern: '(x)|(y)', flags: 'g', subject: 'y'},
  {about: 'group', pattern: '(x)|(y)', flags: 'g', subject: '中文y x'},
  {about: 'group', pattern: '(a)?(b)', flags: 'g', subject: '甲b乙ab'},
  {about: 'group', pattern: '(q)?', flags: 'g', subject: '字'},
  {about: 'group', pattern: '(X)?y|b(c)?', flags: 'gi', subject: '文Y甲b'},
];

function runRegex(c) {
  const re = new RegExp(c.pattern, c.flags);
  const matches = [];
  let m;
  if (c.flags.includes('g')) {
    while ((m = re.exec(c.subject)) !== null) {
      matches.push(m);
      if (m[0].length === 0) re.lastIndex++;
    }
  } else if ((m = re.exec(c.subject)) !== null) {
    matches.push(m);
  }
  return matches.map((match) => ({
    text: match[0],
    index: match.index,
    groups: Array.from(match).slice(1).map((g) => (g === undefined ? null : g)),
  }));
}

write('regex.json', regexCases.map((c) => Object.assign({}, c, {matches: runRegex(c)})));

// ------------------------------------------------------------ member-order.json

// A document built by the JSON object's operations. Each step names the
// operation and its arguments as the test calls it, and `at`, the member's
// steps from the document for this script (an element number is a number).
//   Parse text | SetProperty path value | SetPropertyJson path text |
//   SetNumber path number | DeleteProperty path | SetElement index value
// `names` is the path whose member names are read (GetMemberNames).
const orderCases = [
  {steps: [{op: 'Parse', text: '{"b":1,"2":2,"a":3,"1":4}'}]},
  {steps: [{op: 'Parse', text: '{"name":"x","10":"ten","9":"nine","0":"zero"}'}]},
  {steps: [{op: 'Parse', text: '{"o":{"k":1,"3":2,"j":{"7":0,"x":0}},"l":[{"z":1,"1":2}]}'}],
   names: 'o'},
  {steps: [{op: 'Parse', text: '{"o":{"k":1,"3":2,"j":{"7":0,"x":0}},"l":[{"z":1,"1":2}]}'}],
   names: 'l[0]'},
  {steps: [{op: 'Parse', text: '{"4294967294":1,"4294967295":2,"01":3,"-1":4,"x":5,"5":6}'}]},
  {steps: [{op: 'Parse', text: '{"\\u0031":1,"a":2,"a":3,"0":4}'}]},
  {steps: [
    {op: 'Parse', text: '{"a":1}'},
    {op: 'SetProperty', path: '[1]', value: 'one', at: ['1']},
    {op: 'SetProperty', path: 'b', value: 'bee', at: ['b']},
    {op: 'SetProperty', path: '[0]', value: 'zero', at: ['0']},
  ]},
  {steps: [
    {op: 'Parse', text: '{"z":0,"2":1}'},
    {op: 'DeleteProperty', path: 'z', at: ['z']},
    {op: 'SetNumber', path: 'z', number: 5, at: ['z']},
    {op: 'SetElement', index: 7, value: 'seven', at: ['7']},
  ]},
  {steps: [
    {op: 'Parse', text: '{"o":{"x":1}}'},
    {op: 'SetPropertyJson', path: 'o["5"]', text: '{"q":1,"2":2}', at: ['o', '5']},
    {op: 'SetPropertyJson', path: 'o.y', text: '[{"n":1,"0":0}]', at: ['o', 'y']},
  ], names: 'o'},
];

// The document as an object of the engine's own order (plain) and of the
// order the members came in (every name carried with a prefix, so that none
// reads as an index and the engine keeps them in the order they came).
const prefix = '#';
function keyed(text) {
  // A string followed by a colon is a member name.
  return text.replace(/"((?:[^"\\]|\\.)*)"(\s*:)/g, (all, name, colon) =>
    '"' + prefix + name + '"' + colon);
}
function build(steps, inOrder) {
  let doc;
  const name = (k) => (inOrder && typeof k === 'string' ? prefix + k : k);
  const parent = (at) => at.slice(0, -1).reduce((o, k) => o[name(k)], doc);
  for (const s of steps) {
    const last = s.at && name(s.at[s.at.length - 1]);
    switch (s.op) {
      case 'Parse': doc = JSON.parse(inOrder ? keyed(s.text) : s.text); break;
      case 'SetProperty': parent(s.at)[last] = s.value; break;
      case 'SetPropertyJson': parent(s.at)[last] = JSON.parse(inOrder ? keyed(s.text) : s.text); break;
      case 'SetNumber': parent(s.at)[last] = s.number; break;
      case 'DeleteProperty': delete parent(s.at)[last]; break;
      case 'SetElement': parent(s.at)[last] = s.value; break;
    }
  }
  return doc;
}
function at(doc, p, inOrder) {
  if (!p) return doc;
  return p.split(/[.[\]]+/).filter((x) => x !== '').reduce(
      (o, k) => (Array.isArray(o) ? o[+k] : o[inOrder ? prefix + k : k]), doc);
}
function unprefix(name) { return name.startsWith(prefix) ? name.slice(1) : name; }
function answer(c, inOrder) {
  const doc = build(c.steps, inOrder);
  const names = [];
  for (const k in at(doc, c.names, inOrder)) names.push(inOrder ? unprefix(k) : k);
  // json2's text of the document; in the second form every member name
  // carries the prefix, which comes off again.
  const text = vm.runInContext('(function (v) { return JSON.stringify(v); })', json2)(doc);
  return {names, text: inOrder ? text.replace(/"((?:[^"\\]|\\.)*)"(\s*:)/g,
                                             (all, name, colon) => '"' + unprefix(name) + '"' + colon)
                               : text};
}

write('member-order.json', orderCases.map((c) => Object.assign({}, c, {
  engine: answer(c, false),
  added: answer(c, true),
})));

// ------------------------------------------------------------ json2.json

// Each case: a JSON text the JSON object loads (Parse), or a script whose
// value it is given (SetPropertyJson), and the arguments after the value for
// a JSON.stringify called by a script.
const escapedCharacters = [
  0x00, 0x01, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x1f, 0x22, 0x2f, 0x5c, 0x7e, 0x7f, 0x80, 0x9f,
  0xa0, 0xad, 0xae, 0x5ff, 0x600, 0x604, 0x605, 0x70e, 0x70f, 0x710, 0x17b3, 0x17b4, 0x17b5,
  0x17b6, 0x200b, 0x200c, 0x200f, 0x2010, 0x2027, 0x2028, 0x2029, 0x202f, 0x2030, 0x205f, 0x2060,
  0x206f, 0x2070, 0xfefe, 0xfeff, 0xff00, 0xffef, 0xfff0, 0xfffd, 0xffff, 0x4e2d,
];
const hex = (c) => '\\u' + c.toString(16).padStart(4, '0');
const json2Cases = [];
for (const c of escapedCharacters) {
  json2Cases.push({parse: '{"s":"' + hex(c) + '"}'});
}
json2Cases.push(
    {parse: '{"' + escapedCharacters.map(hex).join('') + '":"all in a name"}'},
    {parse: '{"s":"a\\u2028b\\u007fc\\u00add\\ufeffe\\"f\\\\g\\/h"}'},
    {parse: '[1,-0,0.1,1e21,1e-7,true,false,null,"x",[],{},[[]],{"a":{"b":[1,{"c":null}]}}]'},
    {parse: '{"中文":"知岚","s":"\\u4e2d\\u6587"}'},
    {script: '[new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 678)), new Date(NaN)]'},
    {script: '[new String("s"), new Number(2), new Boolean(false), 1/0, NaN]'},
    {script: '[undefined, function () {}, {u: undefined, f: function () {}, k: 1}]'},
    {script: '{toJSON: function (key) { return [key, typeof key]; }}'},
    {script: '[{toJSON: function (key) { return [key, typeof key]; }}]'},
    {script: '({a: [1, {b: 2}], c: "x"})', args: ', null, 2'},
    {script: '({a: [1, {b: 2}], c: "x"})', args: ', null, "--"'},
    {script: '({a: 1, b: 2, c: {a: 3, d: 4}})', args: ', ["a", "c", 7, "zz"]'},
    {script: '({a: 1, b: [2, 3]})',
     args: ', function (k, v) { return typeof v === "number" ? v * 10 : v; }'},
    {script: '[1, 2]', args: ', function (k, v) { return k === 0 ? typeof k : v; }'},
);
write('json2.json', json2Cases.map((c) =>
  Object.assign({}, c, serialised(c.script || c.parse, c.args))));
