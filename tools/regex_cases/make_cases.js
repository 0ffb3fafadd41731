#!/usr/bin/env node
// Writes tests/data/regex_cases.json: the program's ECMAScript patterns and targeted cases for
// every place where PCRE2 and ECMAScript disagree, each with inputs and what Node's own RegExp
// finds in them. The C++ test compiles the same patterns through the project's helper and
// must find the same things.
//
//     node tools/regex_cases/make_cases.js            (from the repository root)
'use strict';

const fs = require('fs');
const path = require('path');

// [pattern, flags, [inputs…]]; flags are any of "imsu".
const program = [
    // Interface translation
    ['%(?:\\(([^)]*)\\))?[-+ 0#]*\\d*(?:\\.\\d+)?[sdif]|%%', '',
        ['Готово: %d каналов', '%(name)s и %05.1f%%', '100%', '%-5s|%+d|% i', '%(a)', '%()s']],
    ['[А-Яа-яЁёІіЇїЄєҐґ]', '', ['Jellyfin', 'Канал', 'ґ', 'Ё-moll', '']],
    ['^([^\\p{L}\\p{N}_«(]*)(.*?)([^\\p{L}\\p{N}_»).!?…:%]*)$', 'us',
        ['🎵 Мои песни', '«Кино» (HD)…', '▶ Подключаюсь…', '  Громкость: 75%  ', '', '123', '★',
            '→ Назад ←', '🎵\nМузыка\n', '⚙️ Настройки ▾', '_x_']],
    ['^(.*?\\S)(\\s+\\d+|\\s*[:▾.]|\\s+\\(\\d+\\))$', 's',
        ['Каналы: 12', 'Каналы 12', 'Язык ▾', 'Готово.', 'Избранное (5)', 'Канал1', 'x', 'Жанр:\n',
            'a \u00a0 12', 'Строка\nвторая 7', ' :', 'Жанр:']],
    ['^(\\d+)(\\s+)(\\S+)$', '', ['5 каналов', '12\u00a0песен', '5 двух слов', '5каналов', '7\u3000дней', '٣ дня']],
    ['( · | › |\\s{2,}|(?<=[.:!?])\\s+)', '',
        ['Кино · Музыка › Радио', 'Первое.  Второе', 'Привет! Как дела? Хорошо', 'Время: 12:30',
            'a\u2028\u2029b', 'нет']],
    ['(, )', '', ['раз, два, три', 'раз,два']],
    ['^[\\d.,\\s]+\\S+$', '', ['1,5 ГБ', '12 каналов', 'abc', '3.', '12 два слова']],
    ['0(\\d+)d$', '', ['%05d', '%d', '%10d', '%0d']],
    ['\\.(\\d+)f$', '', ['%.1f', '%5.2f', '%f']],
    ['^Готово: (.+?) каналов из (.+)$', 's', ['Готово: 5 каналов из 7', 'Готово: 1 каналов из 2\nещё']],
    // Playlists and names
    ['([\\w-]+)="([^"]*)"', '', ['#EXTINF:-1 tvg-id="ch.ua" tvg-logo="" group-title="Новости",Канал', 'a="1" a="2"']],
    ['\\s*\\((?:[^()]*\\b\\d{3,4}[pi]\\b[^()]*)\\)', 'i',
        ['Канал (720p)', 'Канал (HD 1080I, backup)', 'Канал (1080)', 'Канал (576i) (Резерв)']],
    ['\\s*\\[[^\\]]*\\]', '', ['Канал [Not 24/7]', 'Канал []', '[a] b [c]']],
    ['\\s*\\(\\d{1,2}\\)', '', ['Канал (2)', 'Канал (123)', 'x(7)']],
    ['\\([^)]*\\)|\\[[^\\]]*\\]', '', ['Канал (HD) [x]', '(a(b)c)']],
    ['\\s*[+\\-−]\\s?\\d{1,2}(?=\\s|$|\\))', '', ['Первый +2', 'Канал −1)', 'Канал+10', 'Канал +123', 'Канал -4 HD', 'A+1\n']],
    ['\\b(hd|fhd|uhd|sd|4k|hq|orig|international|int)\\b', 'i',
        ['Канал HD', 'UHD Канал', 'TV International', 'Hdtv', 'ТВ hd', 'Кино hd', 'sd-канал']],
    ['\\s{2,}', '', ['a  b\t\tc', 'a\u00a0\u00a0b', 'a\u0085\u0085b', 'a \ufeffb']],
    ['^[\\s\\-|]+|[\\s\\-|]+$', '', [' - Канал | ', '||x||', '\u3000Канал\u3000']],
    ['^[\\s\\-—|.]+|[\\s\\-—|.]+$', '', ['— Канал. ', '...', 'Канал']],
    ['[^0-9a-zа-яіїєґ]', '', ['первый канал hd+', 'ёлка', 'Київ-1']],
    ['архив|archive', 'i', ['АРХИВ', 'Archive', 'архіви', 'ARCHIVE']],
    ['(^|\\s)24(\\s|$)', '', ['Новости 24', '24 канал', 'Канал 247', 'x 24\n']],
    ['\\.([a-z]{2})(@|$)', '', ['first.ua@sd', 'rtr.ru', 'bbc.co.uk', 'x.UA', 'ch.ua\n']],
    ['[іїєґІЇЄҐ]', '', ['Київ', 'Москва', 'ҐАНОК']],
    ['[а-яё]', '', ['ЁЛКА', 'ёлка', 'ABC']],
    ['(?:url-tvg|x-tvg-url)="([^"]+)"', '', ['#EXTM3U url-tvg="http://e/x.xml.gz"', '#EXTM3U x-tvg-url=""']],
    // Programme guide
    ['<(channel|programme)\\b([^>]*)>([\\s\\S]*?)</\\1>', '',
        ['<channel id="a"><display-name>A</display-name></channel><programme start="1">\n<title>T</title></programme>',
            '<channel id="a">x</programme>', '<channelx>y</channelx>']],
    ['<display-name[^>]*>([\\s\\S]*?)</display-name>', '', ['<display-name lang="uk">Перший\nканал</display-name>']],
    ['<title([^>]*)>([\\s\\S]*?)</title>', '', ['<title lang="ru">Новости</title><title>News</title>']],
    ['<!\\[CDATA\\[|\\]\\]>', '', ['<![CDATA[a]]>b']],
    ['(\\d{4})(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)\\s*([+-]\\d{4})?', '',
        ['20240131235900 +0200', '20240131235900', '2024013123590']],
    ['(tv|тв|tb|тб|kanal|канал|channel|hd|int|international)+$', '', ['первыйканалhd', 'newstv', 'тв1']],
    // Media server, local media
    ['/+$', '', ['http://h:8096///', 'http://h/a', '/']],
    ['\\.[^.]+$', '', ['01 - Song.mp3', 'noext', 'a.b.c', '.hidden']],
    ['^\\s*\\d{1,3}\\s*[-._)]\\s*', '', ['01 - Song', ' 7) Song', '2024 Song', '12.Song']],
    ['^(.+?)\\s+[-–—]\\s+(.+)$', '', ['Band - Hit', 'A – B — C', 'Band-Hit', 'Band —\u00a0Hit']],
    ['^[A-Z0-9]{4}$', '', ['TIT2', 'tit2', 'TIT', 'TIT2\n']],
    ['[À-ÿ]{3,}', '', ['Ïðèâåò', 'Привет', 'Café']],
    ['[а-яА-ЯёЁіІїЇєЄ]', '', ['Ïðèâåò', 'Їжак']],
    ['\\s+', '', ['a \t\n b', 'a\u2003b\u200bc']],
    // Radio
    ['^\\s*(File|Title)(\\d+)\\s*=\\s*(.+)', 'i', ['File1=http://x', ' title2 = Радио ', 'Length1=-1', 'FILE10=a\r']],
    ['[^\\p{L}\\p{N}]+', 'u', ['Радио «Рок» FM-1', 'Hit FM 🎵 ٣']],
    ['lavfi\\.astats\\.(\\d)\\.RMS_level"?\\s*[:=]\\s*"?(-?inf|-?[\\d.]+)', '',
        ['lavfi.astats.1.RMS_level=-20.5,lavfi.astats.3.RMS_level=-inf', '{"lavfi.astats.4.RMS_level": "-33.1"}']],
    // Telegram and news
    ['data-post="([^"/]+)/(\\d+)"([\\s\\S]*?)(?=data-post="|$)', '',
        ['<div data-post="ch/1">a\n</div><div data-post="ch/2">b', 'data-post="x/y/3"']],
    ['class="tgme_widget_message_text[^"]*js-message_text[^"]*"[^>]*>([\\s\\S]*?)</div>', '',
        ['<div class="tgme_widget_message_text js-message_text" dir="auto">Тревога<br/>Київ</div>']],
    ['class="tgme_widget_message_(?:photo_wrap|video_thumb)[^"]*"[^>]*?background-image:url\\(\'([^\']+)\'\\)', '',
        ['<a class="tgme_widget_message_photo_wrap x" style="width:1px;background-image:url(\'https://c/p.jpg\')">']],
    ['<time[^>]*datetime="([^"]+)"', '', ['<time class="time" datetime="2024-01-31T10:00:00+00:00">']],
    ['<br\\s*/?>', '', ['a<br>b<br />c<br/>d<BR>']],
    ['<[^>]+>', '', ['<b>a</b> < c', '<a\nhref="x">']],
    ['[ \\t]+', '', ['a \t b\u00a0c']],
    ['\\n{3,}', '', ['a\n\n\n\nb\n\nc']],
    ['&(#x[0-9a-fA-F]+|#\\d+|[a-z]+);', '', ['&amp;&#x41;&#1046;&AMP;&laquo;', '&;']],
    ['[^0-9a-zа-яіїєґ]+', '', ['Новина: Київ — 24/7!']],
    ['<(?:\\w+:)?(item|entry)[\\s>]([\\s\\S]*?)</(?:\\w+:)?\\1>', '',
        ['<rss><item><title>A</title></item><item>\n<title>B</title></item>', '<atom:entry xml:lang="uk">E</atom:entry>']],
    ['^[ .:—\\-\\n]+', '', [' — текст', '\n.: x']],
    ['<(?:\\w+:)?encoded(?:\\s[^>]*)?>([\\s\\S]*?)</(?:\\w+:)?encoded>', '',
        ['<content:encoded><![CDATA[<p>Hi</p>]]></content:encoded>', '<encoded x="1">a</encoded>']],
    ['<(script|style)[\\s\\S]*?</\\1>', 'i', ['a<SCRIPT>x()</script>b<style>c</STYLE>']],
    ['<br\\s*/?>|</p>', 'i', ['a<BR/>b</P>c']],
    ['(\\d{1,2})\\s+([A-Za-z]{3})\\w*\\s+(\\d{4})\\s+(\\d\\d):(\\d\\d)(?::(\\d\\d))?\\s*([+-]\\d{4}|[A-Z]{1,4})?', '',
        ['Wed, 31 Jan 2024 10:00:00 +0200', '1 January 2024 09:05 GMT', '31 Jan 2024 10:00']],
    ['^[+-]\\d{4}$', '', ['+0200', 'GMT', '-0530\n']],
    ['[,.:;—\\-]+', '', ['Київ, —', 'текст...']],
    // Alerts
    ['карта повітряних тривог|оновити|реклам|підтримати|донат|збір', 'iu', ['РЕКЛАМА', 'Збір на дрони', 'Тривога']],
    ['(чисто|відбій|отбой|відбою|загроз[аи]\\s+(минула|немає)|угроза\\s+миновала)', 'iu',
        ['Відбій тривоги', 'Загроза\u00a0минула', 'ЗАГРОЗИ НЕМАЄ', 'угроза миновала', 'Тривога']],
    ['(✈|🛵|🛩|бпла|шахед|шахід|герань|гербер|дрон|мопед|розвід|разведчик|безпілот|беспилот|ударн)', 'iu',
        ['🛵 Київ', 'БпЛА на півночі', 'Шахеди', '✈️ літак']],
    ['(🚀|💥|ракет|балісти|баллисти|крилат|крылат|калібр|калибр|кинджал|кинжал|іскандер|искандер|циркон|онікс|оникс|(?<![\\p{L}\\p{N}_])х-\\d|(?<![\\p{L}\\p{N}_])kh-\\d|(?<![\\p{L}\\p{N}_])каб(?![\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])каби(?![\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])кабы(?![\\p{L}\\p{N}_])|(?<![\\p{L}\\p{N}_])кар(?![\\p{L}\\p{N}_])|авіабомб|авиабомб|реактивн|швидкісн|скоростн|пуск|вибух|взрыв|міг-31|миг-31|ту-95|ту-22|ту-160|бандерол)', 'iu',
        ['Пуск КАБ', 'КАБи на Харків', 'кабель', 'Х-101', 'ох-1', 'KH-22 launched', 'Карта', 'Кар на Київ',
            '💥 Вибухи', 'Тривога']],
    ['(по всій україні|по всей украине|всієї україни|вся україна|всій території|зліт\\s+міг|взлет\\s+миг|міг-31|миг-31|кинджал|кинжал|ту-95|ту-160|масован\\p{L}*\\s+(ракетн|пуск|атак)|загроза\\s+балістик)', 'iu',
        ['Тривога по всій Україні', 'Масованої ракетної', 'МАСОВАНА  АТАКА', 'зліт МіГ-31']],
    ['(?<![а-яёіїєґa-z\'ʼ’\\-])ки[іїоеє]в[аяоеєиіїймьуюыэ]{0,3}(?:ом|ем|ою|ею|ах|ях|ам|ям|ові|еві)?(?![а-яёіїєґa-z\'ʼ’\\-])', 'i',
        ['тривога у києві', 'київщина', 'КИЇВ', 'м.київ.', 'під-київ', 'kиїв', 'київ\u212a']],
    ['(?<![а-яёіїєґa-z\'ʼ’\\-])біла[\\s\\-]+церкв[аяоеєиіїймьуюыэ]{0,3}(?:ом|ем|ою|ею|ах|ях|ам|ям|ові|еві)?(?![а-яёіїєґa-z\'ʼ’\\-])', 'i',
        ['у білій церкві', 'біла церква', 'біла-церква!']],
    ['[іїоеє](?=[^аяоеєиіїйьуюыэ]*$)', '', ['київ', 'харків', 'одеса', 'дніпро']],
    ['[,;\\n]+', '', ['Київ, Львів;;\nОдеса']],
    // Screens
    ['\\n\\s*\\n', '', ['a\n \n b\n\nc', 'a\r\n\r\nb']],
    ['[,\\s;]+', '', ['@news, t.me/s/chan ;x']],
    ['^[A-Za-z0-9_]{4,}$', '', ['chan_1', 'chn', 'канал', 'chan\n']],
    ['\\.(apk|exe|deb|msi|appimage)(?:$|\\?)', 'i', ['https://x/VeskoTV.EXE?x=1', 'a.AppImage', 'a.exe.zip', 'a.deb#x']],
];

// Cases aimed at each place where PCRE2 and ECMAScript differ.
const targeted = [
    // $ and ^ without and with the multi-line flag
    ['c$', '', ['abc\n', 'abc', 'abc\r']],
    ['^a', '', ['b\na', 'a']],
    ['^\\w+$', 'm', ['one\ntwo\rthree\u2028four\u2029five\r\nsix', 'x\u0085y']],
    ['$', 'm', ['a\r\nb\n']],
    ['^', 'm', ['a\r\nb\u2028']],
    ['a$|^b', 'm', ['b\ra\u2029']],
    // white space
    ['^\\s+$', '', ['\ufeff\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\t\n\v\f\r ', '\u0085', '\u180e', '\u200b']],
    ['\\S+', '', ['a\u00a0b\u0085c\ufeffd', '\u3000x\u3000']],
    ['[\\s]+', '', ['x\u00a0\u2028y']],
    ['[\\S]+', '', ['\u00a0ab\u00a0']],
    ['[^\\s]+', '', ['\ufeffab\u1680cd']],
    ['[^\\S]+', '', ['ab\u00a0\u3000cd']],
    ['[a\\S]', '', ['\u00a0 a', ' \u2000b']],
    ['[^a\\S]+', '', ['ba \u00a0\u2029c']],
    ['[^\\s\\d]+', '', ['12ab\u00a0']],
    ['[\\s\\S]+', '', ['a\nb\u2028']],
    ['[\\S\\s]', 'i', ['\n']],
    // dot
    ['a.b', '', ['a\nb', 'a\rb', 'a\u2028b', 'a\u2029b', 'a\u0085b', 'a\tb']],
    ['a.b', 's', ['a\nb', 'a\u2028b']],
    ['^.+$', '', ['line\r', 'ok']],
    ['^.+$', 'u', ['😀x']],
    // \d \w \b ASCII-only
    ['\\d+', '', ['٣٤5', '１2']],
    ['\\w+', '', ['жé_a1', 'Straße']],
    ['\\bж', '', ['a ж', 'жук']],
    ['\\b\\w+\\b', '', ['über café']],
    ['\\B.', '', ['ab ж']],
    ['[\\w]+', 'i', ['Kelvin\u212a']],
    ['\\W+', '', ['é-ж']],
    // property escapes only in Unicode mode
    ['\\p{L}+', 'u', ['Привіт123', 'é😀']],
    ['\\p{L}', '', ['p{L}', 'ж']],
    ['\\P{L}+', 'u', ['аб12!в']],
    ['\\p{Lu}\\p{Ll}', 'u', ['aБв']],
    ['\\p{Script=Cyrillic}+', 'u', ['abcЖЁҐ']],
    ['\\p{sc=Latin}+', 'u', ['жabc']],
    ['\\p{Letter}+', 'u', ['12ab']],
    ['\\p{General_Category=Decimal_Number}+', 'u', ['x٣٤']],
    ['\\p{Nd}', 'u', ['a٣']],
    ['[\\p{L}\\d]+', 'u', ['!ab12ж!']],
    ['[^\\p{L}]+', 'u', ['ab 1!c']],
    ['\\p{White_Space}+', 'u', ['a\u0085\u00a0b']],
    // escapes
    ['\\u0041\\u00e9', '', ['Aé']],
    ['\\u{1F680}', 'u', ['go 🚀']],
    ['\\ud83d\\ude80', '', ['go 🚀']],
    ['\\u{3}', '', ['uuu']],
    ['\\x41\\x4', '', ['Ax4']],
    ['\\cJ', '', ['a\nb']],
    ['\\c1', '', ['\\c1']],
    ['[\\c1]', '', ['\u0011']],
    ['[^]', '', ['\n']],
    ['a[^]b', '', ['a\u2028b']],
    ['[]', '', ['anything']],
    ['a[]|b', '', ['ab']],
    ['\\/', '', ['a/b']],
    ['a\\/b', 'u', ['a/b']],
    ['\\0', '', ['a\u0000']],
    ['\\101', '', ['A']],
    ['\\8\\9', '', ['89']],
    ['[\\b]', '', ['\b']],
    ['\\v', '', ['a\u000bb']],
    ['\\e\\a\\z\\Q', '', ['eazQ']],
    ['\\-\\«', '', ['-«']],
    ['[\\d-z]+', '', ['1-z']],
    ['a{', '', ['a{']],
    ['x{2}', '', ['xxx']],
    ['x{1,', '', ['x{1,']],
    ['}]', '', ['}]']],
    // back references
    ['(a)|\\1b', '', ['b']],
    ['\\1(a)', '', ['a']],
    ['(a)?\\1b', '', ['b', 'aab']],
    ['(?<q>["\'])(.*?)\\k<q>', '', ['say "hi\' there"']],
    ['\\k<x>', '', ['k<x>']],
    // case-insensitive matching
    ['привіт', 'i', ['ПРИВІТ', 'Привіт']],
    ['[а-яё]+', 'i', ['ЁЛКА']],
    ['ґ', 'i', ['Ґ']],
    ['[іїєґ]+', 'i', ['ІЇЄҐ']],
    ['k', 'i', ['\u212a', 'K']],
    ['k', 'iu', ['\u212a']],
    ['\u212a', 'i', ['k']],
    ['s', 'i', ['\u017f', 'S']],
    ['s', 'iu', ['\u017f']],
    ['[a-z]+', 'i', ['x\u212a\u017fX']],
    ['[^a-z]', 'i', ['\u212a']],
    ['[^a-z]', 'iu', ['\u212a']],
    ['σ', 'i', ['Σς']],
    ['ǆ', 'i', ['ǅ']],
    // look-behind, look-ahead
    ['(?<=\\$)\\d+', '', ['cost $42 or 7']],
    ['(?<!\\d)\\d{2}(?!\\d)', '', ['1 22 333']],
    ['(?<=^|,)x', '', ['x,x']],
    // empty matches in a global search
    ['|a', '', ['a']],
    ['a*?', '', ['aa']],
    ['\\b', '', ['ab cd']],
    ['(?:)', 'u', ['😀x']],
    ['x*', '', ['axxb']],
    // syntax errors
    ['a**', '', ['a']],
    ['(', '', ['a']],
    ['[b-a]', '', ['a']],
    ['a{2}{3}', '', ['a']],
    ['*a', '', ['a']],
    ['\\p{Nope}', 'u', ['a']],
    ['a)', '', ['a']],
];

function describe(m) {
    if (!m)
        return null;
    return { index: m.index, groups: Array.from(m, (g) => (g === undefined ? null : g)) };
}

function run(pattern, flags, inputs) {
    let re;
    try {
        re = new RegExp(pattern, flags);
    } catch (e) {
        return { pattern, flags, valid: false, inputs: [] };
    }
    const global = new RegExp(pattern, flags + 'g');
    return {
        pattern,
        flags,
        valid: true,
        inputs: inputs.map((input) => ({
            input,
            first: describe(re.exec(input)),
            all: Array.from(input.matchAll(global), describe),
            replaced: input.replace(global, () => '#'),
        })),
    };
}

const cases = [...program, ...targeted].map(([p, f, inputs]) => run(p, f, inputs));
const out = path.join(__dirname, '..', '..', 'tests', 'data', 'regex_cases.json');
fs.writeFileSync(out, JSON.stringify({ node: process.version, cases }, null, 1) + '\n');
console.log(`${cases.length} patterns, ${cases.reduce((n, c) => n + c.inputs.length, 0)} inputs -> ${out}`);
